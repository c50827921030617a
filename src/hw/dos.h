// DOS (int 21h) and the C runtime's streams on top of it.
//
// DOS paths reach host files: drive C: is the host's root folder unless the
// host mounts something else; drives not configured do not exist. Names
// match without regard to case, long host names appear as 8.3 aliases
// (dos_names.h), '\' and '/' both separate, and ".." never leaves a drive's
// root. At power-on the current drive and directory are the folder the user
// started from, on the drive whose folder holds it most deeply; if its DOS
// path would pass 63 characters, that folder becomes the drive's root.
//
// A plain file name (no drive, no '\' or '/') that is not in the current
// directory is also looked for in the append folders, as the DOS APPEND
// command would. A floppy drive without a disk raises a critical error on
// every access but its selection: DOS calls vector 24h with AL = 0 and acts
// on the code the handler leaves in AL: 0 ignore (the call fails with
// DOS_DRIVE_NOT_READY), 1 retry (at most kDosMaxRetries times, then fail),
// 2 abort (the program ends with kDosAbortExitCode), 3 fail
// (DOS_FAIL_ON_INT24). With no handler on vector 24h the call fails.
//
// Texts are code page 437. Standard output and standard error go to the
// host unchanged (it translates them to UTF-8) and, in text mode, onto the
// screen through the BIOS teletype, with "\n" written as CR LF as the C
// runtime's text mode writes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hw/cpu.h"

namespace hw {

// Error codes returned (negated) by the calls below.
enum DosError : int16_t {
  DOS_INVALID_FUNCTION = 1,
  DOS_FILE_NOT_FOUND = 2,
  DOS_PATH_NOT_FOUND = 3,
  DOS_TOO_MANY_OPEN = 4,
  DOS_ACCESS_DENIED = 5,
  DOS_INVALID_HANDLE = 6,
  DOS_INVALID_DRIVE = 15,
  DOS_NO_MORE_FILES = 18,
  DOS_DRIVE_NOT_READY = 21,
  DOS_SEEK_ERROR = 25,
  DOS_READ_FAULT = 30,
  DOS_FAIL_ON_INT24 = 83,
};

// DOS paths: a directory path (without drive and leading backslash) has at
// most 63 characters, so that it fits the 64 bytes of function 47h.
inline constexpr int kDosMaxDirPath = 63;
// At most 20 handles per program (FILES=20), the five devices included.
inline constexpr int kDosMaxHandles = 20;
inline constexpr int kDosFirstFileHandle = 5;
// A critical-error handler that answers "abort" ends the program with this
// exit code (the code of the failed call, 83, so that a script sees why).
inline constexpr uint8_t kDosAbortExitCode = DOS_FAIL_ON_INT24;
// Retries that a critical-error handler may ask for before the call fails.
inline constexpr int kDosMaxRetries = 100;

// File handles (3Dh, 3Fh, 40h, 42h, 3Eh). 0..4 are the standard devices;
// opened files get 5 and up. Results < 0 are negated DosError codes. Only
// regular files open (a folder gives DOS_ACCESS_DENIED); only handles 1 and
// 2 take writes; a seek before the start fails with DOS_SEEK_ERROR.
int16_t dos_open(const char* path);  // read only
int32_t dos_read(int16_t handle, void* buffer, uint16_t count);
int32_t dos_write(int16_t handle, const void* buffer, uint16_t count);
int32_t dos_seek(int16_t handle, int32_t offset, uint8_t origin);  // 0 set, 1 current, 2 end
int16_t dos_close(int16_t handle);

// Directory search (4Eh, 4Fh). Attribute bits: 0x01 read-only, 0x02 hidden,
// 0x04 system, 0x10 directory, 0x20 archive. Plain files always match;
// hidden, system and directory entries only when the mask asks for them.
// Host folders are 0x10, host files 0x20 (plus 0x01 when the user may not
// write them); names beginning with '.' are hidden. Subdirectories give
// "." and ".." first, then the entries in the order of their DOS names.
inline constexpr uint8_t DOS_ATTR_READONLY = 0x01;
inline constexpr uint8_t DOS_ATTR_HIDDEN = 0x02;
inline constexpr uint8_t DOS_ATTR_SYSTEM = 0x04;
inline constexpr uint8_t DOS_ATTR_DIRECTORY = 0x10;
inline constexpr uint8_t DOS_ATTR_ARCHIVE = 0x20;

struct DosFindData {
  uint8_t attrib = 0;
  uint32_t size = 0;
  char name[13] = {};     // 8.3, upper case as DOS shows it
  uint16_t search = 0;    // DOS's own: which search this is
  uint16_t position = 0;
};
int16_t dos_find_first(const char* pattern, uint8_t attrib_mask, DosFindData* found);
int16_t dos_find_next(DosFindData* found);

// Drives (0Eh, 19h): 0 = A. Selecting returns the number of logical drives;
// a drive that does not exist leaves the current drive unchanged.
uint8_t dos_select_drive(uint8_t drive);
uint8_t dos_current_drive();
// 47h: the current directory of drive (0 = default, 1 = A), without drive
// and leading backslash, at most 64 bytes with the terminator. 3Bh: change.
int16_t dos_get_cwd(uint8_t drive, char* buffer);
int16_t dos_chdir(const char* path);

// The environment (the configured pairs, else the host process's), in code
// page 437; null when not set. A text handed out stays valid.
const char* dos_getenv(const char* name);

// 25h / 35h.
Isr dos_get_vector(uint8_t n);
void dos_set_vector(uint8_t n, Isr isr);

// 08h: one key without echo, waiting; extended keys give 0, then the scan
// code on the next call. 0Bh: is a key waiting? Both are idle points.
uint8_t dos_getch();
bool dos_kbhit();

// 2Ch and the runtime's time(): seconds since 1970 by the machine's clock
// (the configured start time of day plus machine time).
uint32_t dos_time();

// 4Ch: ends the program with this exit code, from anywhere.
[[noreturn]] void dos_exit(uint8_t code);

// The C runtime's streams ("r" or "rb", both binary; the program writes no
// files). dos_getc returns -1 at the end and sets the end-of-file flag,
// which only dos_fseek clears, as in C; a read error ends the stream too.
struct DosFile;
DosFile* dos_fopen(const char* path, const char* mode);
int dos_getc(DosFile* f);
int dos_feof(const DosFile* f);
size_t dos_fread(void* buffer, size_t size, size_t count, DosFile* f);
int dos_fseek(DosFile* f, int32_t offset, int origin);
int32_t dos_ftell(const DosFile* f);
int dos_fclose(DosFile* f);

namespace dos {
// Power-on, from the machine's configuration.
void reset();
}  // namespace dos

}  // namespace hw

// DOS (int 21h) and the C runtime's streams on top of it.
//
// DOS paths reach host files: drive C: is the host's root folder unless the
// host mounts something else, names match without regard to case, long
// host names appear as 8.3 aliases, and a plain file name (no drive, no
// backslash) that is not in the current directory is also looked for in the
// append folders, as the DOS APPEND command would. A floppy drive without a
// disk raises a critical error: DOS calls vector 24h and acts on the code
// the handler leaves in AL (0 ignore, 1 retry, 2 abort, 3 fail); the call
// then fails with error 0x53 (fail) or 0x15 (drive not ready).
//
// Texts are code page 437. Standard output and standard error go to the
// host (which translates them to UTF-8) and to the text screen.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hw/cpu.h"

namespace hw {

// Error codes returned (negated) by the calls below.
enum DosError : int16_t {
  DOS_FILE_NOT_FOUND = 2,
  DOS_PATH_NOT_FOUND = 3,
  DOS_TOO_MANY_OPEN = 4,
  DOS_ACCESS_DENIED = 5,
  DOS_INVALID_HANDLE = 6,
  DOS_INVALID_DRIVE = 15,
  DOS_NO_MORE_FILES = 18,
  DOS_DRIVE_NOT_READY = 21,
  DOS_FAIL_ON_INT24 = 83,
};

// File handles (3Dh, 3Fh, 40h, 42h, 3Eh). 0..4 are the standard devices;
// opened files get 5 and up. Results < 0 are negated DosError codes.
int16_t dos_open(const char* path);  // read only
int32_t dos_read(int16_t handle, void* buffer, uint16_t count);
int32_t dos_write(int16_t handle, const void* buffer, uint16_t count);
int32_t dos_seek(int16_t handle, int32_t offset, uint8_t origin);  // 0 set, 1 current, 2 end
int16_t dos_close(int16_t handle);

// Directory search (4Eh, 4Fh). Attribute bits: 0x01 read-only, 0x02 hidden,
// 0x04 system, 0x10 directory, 0x20 archive. Plain files always match;
// hidden, system and directory entries only when the mask asks for them.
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

// The environment (the host's, in code page 437); null when not set.
const char* dos_getenv(const char* name);

// 25h / 35h.
Isr dos_get_vector(uint8_t n);
void dos_set_vector(uint8_t n, Isr isr);

// 08h: one key without echo, waiting; extended keys give 0, then the scan
// code on the next call. 0Bh: is a key waiting? Both are idle points.
uint8_t dos_getch();
bool dos_kbhit();

// 2Ch and the runtime's time(): seconds since 1970 by the machine's clock.
uint32_t dos_time();

// 4Ch: ends the program with this exit code, from anywhere.
[[noreturn]] void dos_exit(uint8_t code);

// The C runtime's streams ("rb" only; the program writes no files). dos_getc
// returns -1 at the end and sets the end-of-file flag, which only
// dos_fseek clears, as in C.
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

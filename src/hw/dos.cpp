#include "hw/dos.h"
#include "hw/machine.h"
namespace hw {
int16_t dos_open(const char*) { return -DOS_FILE_NOT_FOUND; }
int32_t dos_read(int16_t, void*, uint16_t) { return -DOS_INVALID_HANDLE; }
int32_t dos_write(int16_t, const void*, uint16_t count) { return count; }
int32_t dos_seek(int16_t, int32_t, uint8_t) { return -DOS_INVALID_HANDLE; }
int16_t dos_close(int16_t) { return -DOS_INVALID_HANDLE; }
int16_t dos_find_first(const char*, uint8_t, DosFindData*) { return -DOS_NO_MORE_FILES; }
int16_t dos_find_next(DosFindData*) { return -DOS_NO_MORE_FILES; }
uint8_t dos_select_drive(uint8_t) { return 26; }
uint8_t dos_current_drive() { return 2; }
int16_t dos_get_cwd(uint8_t, char* b) { b[0] = 0; return 0; }
int16_t dos_chdir(const char*) { return 0; }
const char* dos_getenv(const char*) { return nullptr; }
Isr dos_get_vector(uint8_t n) { return cpu::vector(n); }
void dos_set_vector(uint8_t n, Isr isr) { cpu::set_vector(n, isr); }
uint8_t dos_getch() { return 27; }
bool dos_kbhit() { return false; }
uint32_t dos_time() { return 0; }
void dos_exit(uint8_t code) { throw ProgramExit{code}; }
DosFile* dos_fopen(const char*, const char*) { return nullptr; }
int dos_getc(DosFile*) { return -1; }
int dos_feof(const DosFile*) { return 1; }
size_t dos_fread(void*, size_t, size_t, DosFile*) { return 0; }
int dos_fseek(DosFile*, int32_t, int) { return -1; }
int32_t dos_ftell(const DosFile*) { return -1; }
int dos_fclose(DosFile*) { return 0; }
namespace dos { void reset() {} }
}  // namespace hw

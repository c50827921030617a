// File handles (3Dh open, 3Fh read, 40h write, 42h seek, 3Eh close).
//
// Handles 0..4 are the standard devices (CON in, CON out, CON error, AUX,
// PRN); files opened by the program get 5 and up, twenty handles in all as
// with FILES=20. Files open read-only: the program writes none. Writes to
// standard output and standard error go to the host's console and, in text
// mode, onto the screen through the BIOS teletype.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include "hw/bios.h"
#include "hw/clock.h"
#include "hw/dos.h"
#include "hw/dos_internal.h"
#include "hw/machine.h"
#include "hw/vga.h"

namespace hw {
namespace {

namespace fs = std::filesystem;

constexpr int16_t kStdout = 1;
constexpr int16_t kStderr = 2;
constexpr uint8_t kTextMode = 3;

// The host reads this much of a file at once, ahead of the program's
// reads: the runtime reads a 512-byte sector at a time, and a system call
// for each would cost more than what the program does with the bytes.
constexpr size_t kReadAhead = 16384;

// Bytes read from the host that the program has not read yet; the host's
// file position stands past them.
struct Ahead {
  std::vector<uint8_t> bytes;
  size_t next = 0;
  size_t length = 0;
  size_t left() const { return length - next; }
};

struct Files {
  std::array<int, kDosMaxHandles> fd{};  // host descriptor + 1; 0 = free
  std::array<Ahead, kDosMaxHandles> ahead{};
};
Files g;

int fd_of(int16_t handle) {
  if (handle < kDosFirstFileHandle || handle >= kDosMaxHandles) return -1;
  return g.fd[handle] - 1;
}

bool is_device(int16_t handle) { return handle >= 0 && handle < kDosFirstFileHandle; }

int16_t free_handle() {
  for (int16_t h = kDosFirstFileHandle; h < kDosMaxHandles; ++h)
    if (g.fd[h] == 0) return h;
  return -DOS_TOO_MANY_OPEN;
}

// The folder's own entry, else (for a bare name) the APPEND folders'.
std::optional<fs::path> find_file(const dos::Target& t, int16_t& error) {
  fs::path folder = dos::host_path(t.folder);
  if (std::optional<dos::Entry> e = dos::lookup(folder, t.name)) {
    if (e->attrib & DOS_ATTR_DIRECTORY) {
      error = -DOS_ACCESS_DENIED;
      return std::nullopt;
    }
    return folder / e->host;
  }
  if (t.plain) {
    for (const std::string& dir : config().append_dirs) {
      std::optional<dos::Entry> e = dos::lookup(dir, t.name);
      if (e && !(e->attrib & DOS_ATTR_DIRECTORY)) return fs::path(dir) / e->host;
    }
  }
  error = -DOS_FILE_NOT_FOUND;
  return std::nullopt;
}

int16_t open_host(const fs::path& path, int16_t handle) {
  // Non-blocking, so that a pipe swapped in for the file cannot hang the machine.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == EMFILE || errno == ENFILE) return -DOS_TOO_MANY_OPEN;
    return errno == ENOENT ? -DOS_FILE_NOT_FOUND : -DOS_ACCESS_DENIED;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -DOS_ACCESS_DENIED;
  }
  g.fd[handle] = fd + 1;
  g.ahead[handle].next = g.ahead[handle].length = 0;
  return handle;
}

// DOS writes LF as it comes; the C runtime's text mode makes "\n" a CR LF,
// which is what moves the BIOS cursor to the start of the next line.
void to_screen(std::string_view bytes) {
  if (vga::mode() != kTextMode) return;
  for (char c : bytes) {
    if (c == '\n') bios_teletype('\r');
    bios_teletype(static_cast<uint8_t>(c));
  }
}

}  // namespace

int16_t dos_open(const char* path) {
  clock::free_access();
  if (!path || !*path) return -DOS_FILE_NOT_FOUND;
  dos::Target target;
  if (int16_t err = dos::locate(path, target)) return err;
  if (target.name.empty()) return -DOS_ACCESS_DENIED;  // the path names a folder
  if (target.name.find_first_of("*?") != std::string::npos) return -DOS_FILE_NOT_FOUND;
  int16_t handle = free_handle();
  if (handle < 0) return handle;
  int16_t error = 0;
  std::optional<fs::path> host = find_file(target, error);
  return host ? open_host(*host, handle) : error;
}

int32_t dos_read(int16_t handle, void* buffer, uint16_t count) {
  clock::free_access();
  int fd = fd_of(handle);
  if (fd < 0) return is_device(handle) ? -DOS_ACCESS_DENIED : -DOS_INVALID_HANDLE;
  auto* out = static_cast<uint8_t*>(buffer);
  Ahead& ahead = g.ahead[handle];
  int32_t done = 0;
  while (done < count) {
    if (ahead.left() > 0) {
      size_t n = std::min<size_t>(ahead.left(), static_cast<size_t>(count - done));
      std::memcpy(out + done, ahead.bytes.data() + ahead.next, n);
      ahead.next += n;
      done += static_cast<int32_t>(n);
      continue;
    }
    if (ahead.bytes.empty()) ahead.bytes.resize(kReadAhead);
    ssize_t n = ::read(fd, ahead.bytes.data(), kReadAhead);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done > 0 ? done : -DOS_READ_FAULT;
    if (n == 0) break;
    ahead.next = 0;
    ahead.length = static_cast<size_t>(n);
  }
  return done;
}

int32_t dos_write(int16_t handle, const void* buffer, uint16_t count) {
  clock::free_access();
  if (handle != kStdout && handle != kStderr)
    return fd_of(handle) >= 0 || is_device(handle) ? -DOS_ACCESS_DENIED : -DOS_INVALID_HANDLE;
  std::string_view bytes(static_cast<const char*>(buffer), count);
  if (Host* host = config().host) host->console(handle, bytes);
  to_screen(bytes);
  return count;
}

int32_t dos_seek(int16_t handle, int32_t offset, uint8_t origin) {
  clock::free_access();
  int fd = fd_of(handle);
  if (fd < 0) return is_device(handle) ? 0 : -DOS_INVALID_HANDLE;
  int64_t base = 0;
  Ahead& ahead = g.ahead[handle];
  if (origin == 1) {
    base = ::lseek(fd, 0, SEEK_CUR);
    if (base >= 0) base -= static_cast<int64_t>(ahead.left());
  } else if (origin == 2) {
    struct stat st {};
    base = ::fstat(fd, &st) == 0 ? st.st_size : -1;
  } else if (origin != 0) {
    return -DOS_INVALID_FUNCTION;
  }
  if (base < 0) return -DOS_SEEK_ERROR;
  // DOS would take a position before the start and fail the next read;
  // refusing it at once keeps the file position meaningful.
  int64_t target = base + offset;
  if (target < 0 || target > INT32_MAX) return -DOS_SEEK_ERROR;
  if (::lseek(fd, target, SEEK_SET) < 0) return -DOS_SEEK_ERROR;
  ahead.next = ahead.length = 0;
  return static_cast<int32_t>(target);
}

int16_t dos_close(int16_t handle) {
  clock::free_access();
  int fd = fd_of(handle);
  if (fd < 0) return is_device(handle) ? 0 : -DOS_INVALID_HANDLE;
  ::close(fd);
  g.fd[handle] = 0;
  g.ahead[handle] = {};
  return 0;
}

namespace dos {
void reset_files() {
  for (int h = kDosFirstFileHandle; h < kDosMaxHandles; ++h)
    if (g.fd[h] != 0) ::close(g.fd[h] - 1);
  g = {};
}
}  // namespace dos

}  // namespace hw

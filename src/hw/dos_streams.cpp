// The C runtime's read streams over DOS handles.
//
// Each stream reads its file through a 512-byte buffer, one sector, as the
// DOS runtimes did. The end-of-file flag follows C: it is set when a read
// runs into the end, stays set (every later read gives EOF at once) and
// only a successful dos_fseek clears it. A read error ends the stream the
// same way, so that a loop that tests only the end-of-file flag ends too.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "hw/dos.h"
#include "hw/dos_internal.h"

namespace hw {

struct DosFile {
  bool in_use = false;
  bool eof = false;
  bool error = false;
  int16_t handle = -1;
  int32_t buffer_start = 0;  // file position of buffer[0]; the handle stands at start + length
  uint16_t length = 0;       // bytes in the buffer
  uint16_t next = 0;         // the next byte to hand out
  std::array<uint8_t, 512> buffer{};
};

namespace {

constexpr int kEof = -1;

struct Streams {
  std::array<DosFile, kDosMaxHandles> files{};
};
Streams g;

bool open_stream(const DosFile* f) { return f && f->in_use; }

// Reads the next buffer; false at the end of the file or on an error.
bool refill(DosFile* f) {
  f->buffer_start += f->length;
  f->length = 0;
  f->next = 0;
  int32_t n = dos_read(f->handle, f->buffer.data(), static_cast<uint16_t>(f->buffer.size()));
  if (n <= 0) {
    f->eof = true;
    f->error = n < 0;
    return false;
  }
  f->length = static_cast<uint16_t>(n);
  return true;
}

}  // namespace

DosFile* dos_fopen(const char* path, const char* mode) {
  // Read modes only, text or binary: the runtime reads every file as bytes.
  if (!mode || mode[0] != 'r' || std::string_view(mode).find('+') != std::string_view::npos)
    return nullptr;
  auto free = std::find_if(g.files.begin(), g.files.end(), [](const DosFile& f) { return !f.in_use; });
  if (free == g.files.end()) return nullptr;
  int16_t handle = dos_open(path);
  if (handle < 0) return nullptr;
  *free = {};
  free->in_use = true;
  free->handle = handle;
  return &*free;
}

int dos_getc(DosFile* f) {
  if (!open_stream(f) || f->eof) return kEof;
  if (f->next == f->length && !refill(f)) return kEof;
  return f->buffer[f->next++];
}

int dos_feof(const DosFile* f) { return !open_stream(f) || f->eof ? 1 : 0; }

size_t dos_fread(void* buffer, size_t size, size_t count, DosFile* f) {
  if (!open_stream(f) || !buffer || size == 0 || count == 0) return 0;
  count = std::min(count, SIZE_MAX / size);
  auto* out = static_cast<uint8_t*>(buffer);
  size_t wanted = size * count;
  size_t done = 0;
  while (done < wanted && !f->eof) {
    if (f->next == f->length && !refill(f)) break;
    size_t n = std::min<size_t>(wanted - done, f->length - f->next);
    std::memcpy(out + done, f->buffer.data() + f->next, n);
    f->next = static_cast<uint16_t>(f->next + n);
    done += n;
  }
  return done / size;
}

int dos_fseek(DosFile* f, int32_t offset, int origin) {
  if (!open_stream(f)) return -1;
  int64_t target = 0;
  if (origin == 0) {
    target = offset;
  } else if (origin == 1) {
    target = static_cast<int64_t>(dos_ftell(f)) + offset;
  } else if (origin == 2) {
    // The end is known to the handle only; the buffer is dropped.
    int32_t at = dos_seek(f->handle, offset, 2);
    if (at < 0) return -1;
    f->buffer_start = at;
    f->length = f->next = 0;
    f->eof = false;
    return 0;
  } else {
    return -1;
  }
  if (target < 0 || target > INT32_MAX) return -1;
  // A seek inside the buffer (the INI reader's return to its section) costs no read.
  if (target >= f->buffer_start && target <= f->buffer_start + f->length) {
    f->next = static_cast<uint16_t>(target - f->buffer_start);
  } else {
    if (dos_seek(f->handle, static_cast<int32_t>(target), 0) < 0) return -1;
    f->buffer_start = static_cast<int32_t>(target);
    f->length = f->next = 0;
  }
  f->eof = false;
  return 0;
}

int32_t dos_ftell(const DosFile* f) { return open_stream(f) ? f->buffer_start + f->next : -1; }

int dos_fclose(DosFile* f) {
  if (!open_stream(f)) return kEof;
  dos_close(f->handle);
  *f = {};
  return 0;
}

namespace dos {
// The handles themselves are closed by reset_files.
void reset_streams() { g = {}; }
}  // namespace dos

}  // namespace hw

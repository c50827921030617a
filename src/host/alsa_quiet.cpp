#include "host/alsa_quiet.h"

#include <dlfcn.h>

namespace host {
namespace {

// snd_lib_error_handler_t of <alsa/error.h>.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                                  const char* format, ...);
using SetHandler = int (*)(AlsaErrorHandler handler);

extern "C" void say_nothing(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

// The library is opened at run time, as SDL opens it: KORVAL neither links
// nor needs it, and without it there is nothing to silence.
void silence_alsa_messages() {
  static bool done = false;
  if (done) return;
  done = true;
  void* alsa = dlopen("libasound.so.2", RTLD_NOW);
  if (!alsa) return;
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(say_nothing);
}

}  // namespace host

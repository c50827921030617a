#include "host/sdl_audio.h"

#include <SDL.h>

#include "host/alsa_quiet.h"

namespace host {

bool sdl_audio_up(const char* stream_name, std::string& error) {
  silence_alsa_messages();
  SDL_SetHint(SDL_HINT_APP_NAME, "KORVAL");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "KORVAL");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, stream_name);
  // Without it SDL leaves the outputs' monitors out of its recording
  // devices (where no sound server answers libpulse, pulse.h).
  SDL_SetHint(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
  error = SDL_GetError();
  return false;
}

void sdl_audio_down() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

}  // namespace host

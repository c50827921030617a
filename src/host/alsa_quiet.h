// The ALSA library writes its own lines to stderr ("ALSA lib pcm.c:...")
// whenever SDL tries a device that is not there; our one notice says what
// happened, in words a user can act on.
#pragma once

namespace host {

// Called before SDL's audio starts: gives the ALSA library, when there is
// one, an error handler that says nothing. It stays loaded for the process,
// so SDL's own loading of it finds the handler in place.
void silence_alsa_messages();

}  // namespace host

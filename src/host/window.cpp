#include "host/window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/x11_window.h"

namespace host {
namespace {

constexpr int kStartWidth = 960;   // 4:3, three times 320 x 240
constexpr int kStartHeight = 720;

// The 4:3 area of the window the picture fills, centred with black bars.
SDL_Rect letterbox(int width, int height) {
  int w = width, h = width * 3 / 4;
  if (h > height) {
    h = height;
    w = height * 4 / 3;
  }
  return {(width - w) / 2, (height - h) / 2, w, h};
}

struct SdlKey {
  SDL_Keycode sym;
  uint16_t code;
};
constexpr SdlKey kSpecialKeys[] = {
    {SDLK_ESCAPE, kEsc}, {SDLK_RETURN, kEnter}, {SDLK_KP_ENTER, kEnter}, {SDLK_TAB, kTab},
    {SDLK_SPACE, kSpace}, {SDLK_BACKSPACE, kBackspace}, {SDLK_UP, kUp}, {SDLK_DOWN, kDown},
    {SDLK_LEFT, kLeft}, {SDLK_RIGHT, kRight}, {SDLK_PAGEUP, kPgUp}, {SDLK_PAGEDOWN, kPgDn},
    {SDLK_KP_8, kUp}, {SDLK_KP_2, kDown}, {SDLK_KP_4, kLeft}, {SDLK_KP_6, kRight},
    {SDLK_KP_9, kPgUp}, {SDLK_KP_3, kPgDn},
};

// One key press of the desktop as the PC's BIOS would report it.
std::optional<Key> bios_key(const SDL_Keysym& k) {
  bool shift = k.mod & KMOD_SHIFT, ctrl = k.mod & KMOD_CTRL, alt = k.mod & KMOD_ALT;
  bool caps = k.mod & KMOD_CAPS;
  if ((k.sym == SDLK_PAUSE && ctrl) || k.sym == SDLK_CANCEL) return Key{0, true};
  if (k.sym >= SDLK_F1 && k.sym <= SDLK_F10) return Key{function_key(k.sym - SDLK_F1 + 1)};
  if (k.sym == SDLK_F12) return Key{function_key(12)};
  if (alt && k.sym >= SDLK_0 && k.sym <= SDLK_9) return Key{alt_digit(k.sym - SDLK_0)};
  if (alt && (k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER)) return Key{kAltEnter};
  for (const auto& s : kSpecialKeys)
    if (s.sym == k.sym) return Key{s.code};
  if (k.sym < 0x20 || k.sym > 0x7E) return std::nullopt;
  char c = static_cast<char>(k.sym);
  if (ctrl) {
    if (auto code = ctrl_letter(c)) return Key{*code};
    return std::nullopt;
  }
  bool letter = c >= 'a' && c <= 'z';
  auto code = shift != (letter && caps) ? shifted_key(c) : char_key(c);
  if (code) return Key{*code};
  return std::nullopt;
}

// On X11 a window destroyed by another client, or a lost connection,
// would end the process through Xlib's handlers with exit code 1; and the
// title needs setting past the locale.
void watch_for_faults(SDL_Window* window) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
    x11::watch(info.info.x11.display, info.info.x11.window);
}

}  // namespace

struct Window::Sdl {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int texture_width = 0;
  int texture_height = 0;
  std::vector<uint32_t> black;  // a monitor without a signal
  SDL_Texture* help = nullptr;  // the F1 sheet
  int help_width = 0, help_height = 0;
  hw::vga::Frame shown;         // what the window shows now
  bool stale = true;        // the desktop needs it drawn again
  ~Sdl() {
    if (help) SDL_DestroyTexture(help);
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    x11::settle();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

bool display_available() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

std::unique_ptr<Window> Window::open(std::string& error) {
  if (!display_available()) {
    error = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return nullptr;
  }
  SDL_SetHint(SDL_HINT_APP_NAME, "KORVAL");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("no display: ") + SDL_GetError();
    return nullptr;
  }
  auto sdl = std::make_unique<Sdl>();
  sdl->window = SDL_CreateWindow("KORVAL", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                 kStartWidth, kStartHeight, SDL_WINDOW_RESIZABLE);
  if (sdl->window) sdl->renderer = SDL_CreateRenderer(sdl->window, -1, 0);
  if (!sdl->renderer) {
    error = std::string("cannot open the window: ") + SDL_GetError();
    return nullptr;
  }
  SDL_SetWindowMinimumSize(sdl->window, 320, 240);
  watch_for_faults(sdl->window);
  return std::unique_ptr<Window>(new Window(std::move(sdl)));
}

Window::Window(std::unique_ptr<Sdl> sdl) : sdl_(std::move(sdl)) {}
Window::~Window() = default;

void Window::draw(const hw::vga::Frame& frame) {
  Sdl& s = *sdl_;
  int w = frame.width, h = frame.height;
  bool signal = w > 0 && h > 0 && frame.pixels.size() >= static_cast<size_t>(w) * h;
  if (!signal) {
    w = 320;
    h = 400;
  }
  if (!s.texture || s.texture_width != w || s.texture_height != h) {
    if (s.texture) SDL_DestroyTexture(s.texture);
    s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_XRGB8888,
                                  SDL_TEXTUREACCESS_STREAMING, w, h);
    s.texture_width = w;
    s.texture_height = h;
  }
  if (signal) {
    SDL_UpdateTexture(s.texture, nullptr, frame.pixels.data(), w * 4);
  } else {
    s.black.assign(static_cast<size_t>(w) * h, 0);
    SDL_UpdateTexture(s.texture, nullptr, s.black.data(), w * 4);
  }
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(s.renderer, &out_w, &out_h);
  SDL_Rect area = letterbox(out_w, out_h);
  SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
  SDL_RenderClear(s.renderer);
  SDL_RenderCopy(s.renderer, s.texture, nullptr, &area);
  if (showing_help_ && s.help) draw_help(area);
}

// The sheet as large as fits the picture's area at a whole multiple of its
// size (text stays crisp), centred; at least once its own size.
void Window::draw_help(const SDL_Rect& area) {
  Sdl& s = *sdl_;
  int scale = std::max(1, std::min(area.w / s.help_width, area.h / s.help_height));
  SDL_Rect at{0, 0, s.help_width * scale, s.help_height * scale};
  at.x = area.x + (area.w - at.w) / 2;
  at.y = area.y + (area.h - at.h) / 2;
  SDL_RenderCopy(s.renderer, s.help, nullptr, &at);
}

void Window::set_help_sheet(const HelpSheet& sheet) {
  Sdl& s = *sdl_;
  if (s.help) SDL_DestroyTexture(s.help);
  s.help = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, sheet.width,
                             sheet.height);
  if (!s.help) return;
  SDL_UpdateTexture(s.help, nullptr, sheet.argb.data(), sheet.width * 4);
  SDL_SetTextureBlendMode(s.help, SDL_BLENDMODE_BLEND);
  s.help_width = sheet.width;
  s.help_height = sheet.height;
}

// An unchanged picture is not drawn again: most frames of the text screens
// and of the panel are the same as the one before.
void Window::present(const hw::vga::Frame& frame) {
  Sdl& s = *sdl_;
  if (!s.stale && frame.width == s.shown.width && frame.height == s.shown.height &&
      frame.pixels == s.shown.pixels)
    return;
  draw(frame);
  SDL_RenderPresent(s.renderer);
  s.shown = frame;
  s.stale = false;
}

// Read before presenting: after the swap the back buffer's contents are undefined.
bool Window::present_and_read(const hw::vga::Frame& frame, std::vector<uint8_t>& rgb,
                              int& width, int& height) {
  draw(frame);
  SDL_GetRendererOutputSize(sdl_->renderer, &width, &height);
  rgb.assign(static_cast<size_t>(width) * height * 3, 0);
  bool ok = SDL_RenderReadPixels(sdl_->renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(),
                                 width * 3) == 0;
  SDL_RenderPresent(sdl_->renderer);
  sdl_->stale = true;
  return ok;
}

void Window::set_title(const std::string& title) {
  SDL_SetWindowTitle(sdl_->window, title.c_str());
  x11::set_title(title.c_str());
}

void Window::toggle_fullscreen() {
  fullscreen_ = !fullscreen_;
  SDL_SetWindowFullscreen(sdl_->window, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

// F1 opens the sheet; while it is shown, the next key closes it. Both are
// taken here: a user closing the sheet with ESC does not mean to end. F1 is
// the window's also when there is no sheet (no console font to draw it).
bool Window::take_help_key(const SDL_KeyboardEvent& key) {
  if (key.repeat) return showing_help_;  // a held key neither closes it nor passes
  if (showing_help_) {
    showing_help_ = false;
    return true;
  }
  if (key.keysym.sym != SDLK_F1) return false;
  showing_help_ = sdl_->help != nullptr;
  return true;
}

void Window::pump(std::vector<Key>& keys) {
  lost_ = x11::window_lost();
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT) {
      closed_ = true;
    } else if (e.type == SDL_WINDOWEVENT) {
      sdl_->stale = true;
    } else if (e.type == SDL_KEYDOWN) {
      if (take_help_key(e.key)) {
        sdl_->stale = true;
      } else if (e.key.keysym.sym == SDLK_F11) {
        if (!e.key.repeat) toggle_fullscreen();
      } else if (auto key = bios_key(e.key.keysym)) {
        keys.push_back(*key);
      }
    }
  }
}

}  // namespace host

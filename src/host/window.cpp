#include "host/window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "host/x11_window.h"

namespace host {
namespace {

constexpr int kStartWidth = 960;   // 4:3, three times 320 x 240
constexpr int kStartHeight = 720;
constexpr int kNoSignalWidth = 320;
constexpr int kNoSignalHeight = 400;
constexpr unsigned kGlRenderer = 0x1F01;  // glGetString's GL_RENDERER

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

// Ctrl+Left and Ctrl+Right seek in a file source; held, they repeat.
std::optional<Key> seek_key(const SDL_Keysym& k) {
  if (!(k.mod & KMOD_CTRL)) return std::nullopt;
  if (k.sym == SDLK_LEFT) return kSeekBack;
  if (k.sym == SDLK_RIGHT) return kSeekOn;
  return std::nullopt;
}

// One key press of the desktop as the PC's BIOS would report it. F11 and
// F12 are the window's own (fullscreen, a picture of the window).
std::optional<Key> bios_key(const SDL_Keysym& k) {
  bool shift = k.mod & KMOD_SHIFT, ctrl = k.mod & KMOD_CTRL, alt = k.mod & KMOD_ALT;
  bool caps = k.mod & KMOD_CAPS;
  if ((k.sym == SDLK_PAUSE && ctrl) || k.sym == SDLK_CANCEL) return Key{0, true};
  if (k.sym >= SDLK_F1 && k.sym <= SDLK_F10) return Key{function_key(k.sym - SDLK_F1 + 1)};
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

// Mesa's software rasterisers: a GL renderer on one of these draws every
// frame whole with the CPU, and the window surface is far cheaper.
bool gl_draws_in_software() {
  using GetString = const unsigned char* (*)(unsigned);
  auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = get ? get(kGlRenderer) : nullptr;
  if (!name) return false;
  std::string_view renderer(reinterpret_cast<const char*>(name));
  for (std::string_view soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
    if (renderer.find(soft) != std::string_view::npos) return true;
  return false;
}

// An X server without DRI (Xvfb, Xvnc, xrdp, X on a machine without a GPU
// driver) gives GL no GPU: its GL draws in software, and merely loading that
// driver costs tens of MiB. Other displays answer through the renderer.
bool x_server_has_no_gpu(SDL_Window* window) {
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  if (!SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return false;
  int opcode = 0, event = 0, error = 0;
  for (const char* dri : {"DRI3", "DRI2"})
    if (XQueryExtension(wm.info.x11.display, dri, &opcode, &event, &error)) return false;
  return true;
}

// Whether the user chose SDL's renderer themselves (SDL_RENDER_DRIVER).
const char* chosen_render_driver() {
  const char* name = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  return name && *name ? name : nullptr;
}

using Palette = std::array<uint8_t, 256 * 3>;
using Colours = std::array<uint32_t, 256>;

// The DAC's 8-bit entries as the window's 0x00RRGGBB pixels.
void set_colours(Colours& colours, const Palette& palette) {
  for (int i = 0; i < 256; ++i)
    colours[i] = static_cast<uint32_t>(palette[i * 3]) << 16 | palette[i * 3 + 1] << 8 |
                 palette[i * 3 + 2];
}

}  // namespace

// Two ways to the screen. An accelerated renderer gets the picture as a
// texture and scales it on the GPU. Otherwise the picture is scaled into the
// window surface here, and only the rows that changed are sent to the
// display server.
struct Window::Sdl {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;  // null: the window surface
  SDL_Texture* texture = nullptr;
  int texture_width = 0;
  int texture_height = 0;
  hw::vga::Picture shown;  // what the window shows now
  Colours colours{};       // its palette as pixels
  bool stale = true;       // the whole window must be drawn again
  std::vector<uint32_t> band;  // rows for the texture, as pixels
  // The window surface's layout: where the picture goes, and which picture
  // pixel each of its pixels shows.
  SDL_Surface* surface = nullptr;  // the one laid out
  int surface_width = 0, surface_height = 0;
  int mapped_width = 0, mapped_height = 0;
  Area area;
  std::vector<int> rows;       // per window row in the area
  std::vector<int> widths;     // per picture column: how many window columns show it
  std::vector<uint32_t> line;  // one scaled row
  SDL_Texture* help = nullptr;          // the F1 sheet, on a renderer
  SDL_Surface* help_surface = nullptr;  // the same for the window surface
  int help_width = 0, help_height = 0;
  ~Sdl() {
    if (help) SDL_DestroyTexture(help);
    if (help_surface) SDL_FreeSurface(help_surface);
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

namespace {

// Hidden until the way to the screen is settled: a window replaced at once
// would flash on the desktop.
SDL_Window* create_window() {
  return SDL_CreateWindow("KORVAL", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kStartWidth,
                          kStartHeight, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
}

// The renderer to scale with on the GPU, or null for the window surface: no
// GPU, no renderer at all, SDL's software one, or GL on a software rasteriser
// (unless the user chose that renderer by name).
SDL_Renderer* accelerated_renderer(SDL_Window* window) {
  const char* chosen = chosen_render_driver();
  if (chosen && std::string_view(chosen) == "software") return nullptr;
  if (!chosen && x_server_has_no_gpu(window)) return nullptr;
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
  if (!renderer) return nullptr;
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
  bool accelerated = (info.flags & SDL_RENDERER_ACCELERATED) && !(info.flags & SDL_RENDERER_SOFTWARE);
  bool gl = std::string_view(info.name).rfind("opengl", 0) == 0;
  if (accelerated && !chosen && gl && gl_draws_in_software()) accelerated = false;
  if (accelerated) return renderer;
  SDL_DestroyRenderer(renderer);
  return nullptr;
}

}  // namespace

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
  // On X11 the window surface goes to the server as it is, in shared memory,
  // not through a GL texture SDL would draw it with. (Other displays, such as
  // Wayland, have no surface of their own: SDL's texture is the only way.)
  const char* video = SDL_GetCurrentVideoDriver();
  if (video && std::string_view(video) == "x11") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  auto sdl = std::make_unique<Sdl>();
  sdl->window = create_window();
  if (sdl->window) sdl->renderer = accelerated_renderer(sdl->window);
  if (sdl->window && !sdl->renderer) {
    // A GL renderer may have made the window its own; a fresh one takes the surface.
    SDL_DestroyWindow(sdl->window);
    sdl->window = create_window();
    if (sdl->window && !SDL_GetWindowSurface(sdl->window)) {
      SDL_DestroyWindow(sdl->window);
      sdl->window = nullptr;
    }
  }
  if (!sdl->window) {
    error = std::string("cannot open the window: ") + SDL_GetError();
    return nullptr;
  }
  SDL_SetWindowMinimumSize(sdl->window, 320, 240);
  watch_for_faults(sdl->window);
  SDL_ShowWindow(sdl->window);
  return std::unique_ptr<Window>(new Window(std::move(sdl)));
}

Window::Window(std::unique_ptr<Sdl> sdl) : sdl_(std::move(sdl)) {}
Window::~Window() = default;

// Takes the picture as what the window shows, of which only `lines` can
// have changed; returns the rows that did (all of them when the window must
// be drawn again anyway). A monitor without a signal shows black.
Span Window::adopt(const hw::vga::Picture& picture, Span lines) {
  Sdl& s = *sdl_;
  int w = picture.width, h = picture.height;
  if (w <= 0 || h <= 0 || picture.index.size() < static_cast<size_t>(w) * h) {
    hw::vga::Picture black;
    black.width = kNoSignalWidth;
    black.height = kNoSignalHeight;
    black.index.assign(static_cast<size_t>(kNoSignalWidth) * kNoSignalHeight, 0);
    return adopt(black, {0, kNoSignalHeight});
  }
  Span rows{0, h};
  if (s.stale || w != s.shown.width || h != s.shown.height) {
    s.shown = picture;
    s.stale = true;
  } else {
    rows = changed_rows(picture, s.shown, lines);
    size_t from = static_cast<size_t>(rows.first) * w, to = static_cast<size_t>(rows.end) * w;
    std::copy(picture.index.begin() + from, picture.index.begin() + to, s.shown.index.begin() + from);
    s.shown.palette = picture.palette;
  }
  set_colours(s.colours, s.shown.palette);
  return rows;
}

// The texture gets the changed rows; the GPU scales the whole picture into
// the letterbox and fills the bars (the back buffer holds nothing after a
// swap, so both are drawn every time).
void Window::draw_texture(Span rows) {
  Sdl& s = *sdl_;
  const hw::vga::Picture& f = s.shown;
  if (!s.texture || s.texture_width != f.width || s.texture_height != f.height) {
    if (s.texture) SDL_DestroyTexture(s.texture);
    s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_XRGB8888,
                                  SDL_TEXTUREACCESS_STREAMING, f.width, f.height);
    s.texture_width = f.width;
    s.texture_height = f.height;
    rows = {0, f.height};
  }
  SDL_Rect band{0, rows.first, f.width, rows.end - rows.first};
  if (band.h > 0) {
    size_t from = static_cast<size_t>(rows.first) * f.width, to = static_cast<size_t>(rows.end) * f.width;
    s.band.resize(to - from);
    std::transform(f.index.begin() + from, f.index.begin() + to, s.band.begin(),
                   [&s](uint8_t v) { return s.colours[v]; });
    SDL_UpdateTexture(s.texture, &band, s.band.data(), f.width * 4);
  }
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(s.renderer, &out_w, &out_h);
  Area a = letterbox(out_w, out_h);
  SDL_Rect bars[] = {{0, 0, a.x, out_h}, {a.x + a.w, 0, out_w - a.x - a.w, out_h},
                     {a.x, 0, a.w, a.y}, {a.x, a.y + a.h, a.w, out_h - a.y - a.h}};
  SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
  for (const SDL_Rect& bar : bars)
    if (bar.w > 0 && bar.h > 0) SDL_RenderFillRect(s.renderer, &bar);
  SDL_Rect area{a.x, a.y, a.w, a.h};
  SDL_RenderCopy(s.renderer, s.texture, nullptr, &area);
  if (showing_help_ && s.help) draw_help(area);
}

namespace {

// The sheet as large as fits the picture's area at a whole multiple of its
// size (text stays crisp), centred; at least once its own size.
SDL_Rect help_place(const SDL_Rect& area, int width, int height) {
  int scale = std::max(1, std::min(area.w / width, area.h / height));
  SDL_Rect at{0, 0, width * scale, height * scale};
  at.x = area.x + (area.w - at.w) / 2;
  at.y = area.y + (area.h - at.h) / 2;
  return at;
}

}  // namespace

void Window::draw_help(const SDL_Rect& area) {
  Sdl& s = *sdl_;
  SDL_Rect at = help_place(area, s.help_width, s.help_height);
  SDL_RenderCopy(s.renderer, s.help, nullptr, &at);
}

// On the window surface the sheet is blended over the picture just drawn.
void Window::draw_help_on(SDL_Surface* surface) {
  Sdl& s = *sdl_;
  SDL_Rect area{s.area.x, s.area.y, s.area.w, s.area.h};
  SDL_Rect at = help_place(area, s.help_width, s.help_height);
  SDL_BlitScaled(s.help_surface, nullptr, surface, &at);
}

bool Window::has_help_sheet() const { return sdl_->help || sdl_->help_surface; }

void Window::set_help_sheet(const HelpSheet& sheet) {
  Sdl& s = *sdl_;
  if (s.help) SDL_DestroyTexture(s.help);
  if (s.help_surface) SDL_FreeSurface(s.help_surface);
  s.help = nullptr;
  s.help_surface = nullptr;
  if (s.renderer) {
    s.help = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, sheet.width,
                               sheet.height);
    if (!s.help) return;
    SDL_UpdateTexture(s.help, nullptr, sheet.argb.data(), sheet.width * 4);
    SDL_SetTextureBlendMode(s.help, SDL_BLENDMODE_BLEND);
  } else {
    s.help_surface = SDL_CreateRGBSurfaceWithFormat(0, sheet.width, sheet.height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s.help_surface) return;
    for (int y = 0; y < sheet.height; ++y)
      std::memcpy(static_cast<uint8_t*>(s.help_surface->pixels) + static_cast<size_t>(y) * s.help_surface->pitch,
                  &sheet.argb[static_cast<size_t>(y) * sheet.width], static_cast<size_t>(sheet.width) * 4);
    SDL_SetSurfaceBlendMode(s.help_surface, SDL_BLENDMODE_BLEND);
  }
  s.help_width = sheet.width;
  s.help_height = sheet.height;
}

// A new surface (the window was resized), a new picture size or a window to
// draw again: black bars, new pixel maps. Returns whether it was laid out anew.
bool Window::lay_out_surface(SDL_Surface* surface) {
  Sdl& s = *sdl_;
  const hw::vga::Picture& f = s.shown;
  bool relayout = s.stale || surface != s.surface || surface->w != s.surface_width ||
                  surface->h != s.surface_height || f.width != s.mapped_width ||
                  f.height != s.mapped_height;
  s.surface = surface;
  if (!relayout) return false;
  s.surface_width = surface->w;
  s.surface_height = surface->h;
  s.mapped_width = f.width;
  s.mapped_height = f.height;
  s.area = letterbox(surface->w, surface->h);
  s.widths.assign(f.width, 0);
  for (int column : nearest_map(f.width, s.area.w)) ++s.widths[column];
  s.rows = nearest_map(f.height, s.area.h);
  s.line.resize(s.area.w);
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  return true;
}

// The changed rows, scaled into the surface: each window row is made once
// from its picture row, or copied from the row above when it shows the same.
void Window::draw_surface(Span rows) {
  Sdl& s = *sdl_;
  SDL_Surface* surface = SDL_GetWindowSurface(s.window);
  if (!surface) {
    s.surface = nullptr;
    return;
  }
  const hw::vga::Picture& f = s.shown;
  bool whole_window = lay_out_surface(surface);
  if (whole_window) rows = {0, f.height};
  Span shown = shown_span(rows.first, rows.end, f.height, s.area.h);
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  auto* pixels = static_cast<uint8_t*>(surface->pixels);
  const int bytes = surface->format->BytesPerPixel;
  const bool xrgb = surface->format->format == SDL_PIXELFORMAT_XRGB8888;
  for (int d = shown.first; d < shown.end; ++d) {
    uint8_t* out = pixels + static_cast<size_t>(s.area.y + d) * surface->pitch + s.area.x * bytes;
    if (d > shown.first && s.rows[d] == s.rows[d - 1]) {
      std::memcpy(out, out - surface->pitch, static_cast<size_t>(s.area.w) * bytes);
      continue;
    }
    const uint8_t* in = &f.index[static_cast<size_t>(s.rows[d]) * f.width];
    uint32_t* line = xrgb ? reinterpret_cast<uint32_t*>(out) : s.line.data();
    uint32_t* to = line;
    for (int x = 0; x < f.width; ++x) to = std::fill_n(to, s.widths[x], s.colours[in[x]]);
    if (!xrgb)
      SDL_ConvertPixels(s.area.w, 1, SDL_PIXELFORMAT_XRGB8888, line, s.area.w * 4,
                        surface->format->format, out, surface->pitch);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (showing_help_ && s.help_surface) draw_help_on(surface);
  if (whole_window) {
    SDL_UpdateWindowSurface(s.window);
  } else {
    SDL_Rect band{s.area.x, s.area.y + shown.first, s.area.w, shown.end - shown.first};
    SDL_UpdateWindowSurfaceRects(s.window, &band, 1);
  }
}

// Only a frame that differs from the one shown is drawn, and of it only the
// rows that changed.
void Window::present(const hw::vga::Picture& picture, Span lines) {
  Span rows = adopt(picture, lines);
  if (rows.first != rows.end) show(rows);
}

void Window::refresh() {
  if (sdl_->stale && sdl_->shown.width > 0) show({0, sdl_->shown.height});
}

void Window::show_frame(hw::vga::Picture& shown) {
  hw::vga::Changes changes = hw::vga::take_changes();
  if (!changes.any()) return refresh();
  hw::vga::Lines lines = hw::vga::render_changes(shown, changes);
  present(shown, {lines.first, lines.end});
}

void Window::show(Span rows) {
  Sdl& s = *sdl_;
  // Over the sheet, changed rows would wipe it: while it shows, the window
  // is drawn whole.
  if (showing_help_) s.stale = true;
  if (s.renderer) {
    draw_texture(rows);
    SDL_RenderPresent(s.renderer);
  } else {
    draw_surface(rows);
  }
  s.stale = false;
}

// The GL back buffer is read before the swap, after which it holds nothing.
bool Window::present_and_read(const hw::vga::Picture& picture, std::vector<uint8_t>& rgb,
                              int& width, int& height) {
  Sdl& s = *sdl_;
  if (showing_help_) s.stale = true;
  Span rows = adopt(picture, {0, picture.height});
  bool ok = false;
  if (s.renderer) {
    draw_texture(rows);
    SDL_GetRendererOutputSize(s.renderer, &width, &height);
    rgb.assign(static_cast<size_t>(width) * height * 3, 0);
    ok = SDL_RenderReadPixels(s.renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), width * 3) == 0;
    SDL_RenderPresent(s.renderer);
  } else {
    draw_surface(rows);
    if (SDL_Surface* surface = s.surface) {
      width = surface->w;
      height = surface->h;
      rgb.assign(static_cast<size_t>(width) * height * 3, 0);
      ok = SDL_ConvertPixels(width, height, surface->format->format, surface->pixels, surface->pitch,
                             SDL_PIXELFORMAT_RGB24, rgb.data(), width * 3) == 0;
    }
  }
  s.stale = false;
  return ok;
}

void Window::set_title(const std::string& title) {
  SDL_SetWindowTitle(sdl_->window, title.c_str());
  x11::set_title(title.c_str());
}

bool Window::take_save_request() { return std::exchange(save_requested_, false); }

Area Window::picture_area() const {
  int width = 0, height = 0;
  if (sdl_->renderer) SDL_GetRendererOutputSize(sdl_->renderer, &width, &height);
  else SDL_GetWindowSize(sdl_->window, &width, &height);
  return letterbox(width, height);
}

// Leaving fullscreen puts back the size and place the window had: on an X
// server without a window manager nobody else would, and the picture would
// stay laid out for the whole screen until the window is resized.
void Window::toggle_fullscreen() {
  SDL_Window* w = sdl_->window;
  fullscreen_ = !fullscreen_;
  if (fullscreen_) {
    SDL_GetWindowSize(w, &windowed_.w, &windowed_.h);
    SDL_GetWindowPosition(w, &windowed_.x, &windowed_.y);
    SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else {
    SDL_SetWindowFullscreen(w, 0);
    SDL_SetWindowSize(w, windowed_.w, windowed_.h);
    SDL_SetWindowPosition(w, windowed_.x, windowed_.y);
  }
  sdl_->stale = true;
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
  showing_help_ = has_help_sheet();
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
      } else if (e.key.keysym.sym == SDLK_F12) {
        if (!e.key.repeat) save_requested_ = true;
      } else if (auto seek = seek_key(e.key.keysym)) {
        keys.push_back(*seek);
      } else if (auto key = bios_key(e.key.keysym)) {
        keys.push_back(*key);
      }
    }
  }
}

}  // namespace host

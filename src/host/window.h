// The window on the Linux desktop (SDL2): the monitor and the keyboard.
//
// The only file that includes SDL's video. Called from the machine's frame
// hook on the main thread, at most 70 times a second: present the picture
// when it changed, then pump the desktop's events into BIOS keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/help_sheet.h"
#include "host/keys.h"
#include "host/screen.h"
#include "host/window_scale.h"
#include "hw/vga.h"

struct SDL_Rect;
struct SDL_KeyboardEvent;
struct SDL_Surface;

namespace host {

class Window final : public Screen {
 public:
  // Nothing (and `error` set) when there is no display to open it on.
  static std::unique_ptr<Window> open(std::string& error);
  ~Window() override;

  bool on_desktop() const override { return true; }
  // The VGA's changes presented, or the window drawn again if the desktop
  // asked for it.
  void show_frame(hw::vga::Picture& shown) override;

  // Shows the picture 4:3, letterboxed in the window; only its `lines` can
  // differ from the picture shown before.
  void present(const hw::vga::Picture& picture, Span lines);
  // Draws what the window shows again if the desktop asked for it.
  void refresh();
  // The same, reading the window's contents back as 8-bit RGB rows (tests).
  bool present_and_read(const hw::vga::Picture& picture, std::vector<uint8_t>& rgb, int& width,
                        int& height) override;
  // Runs the desktop's events; DOS keys pressed since the last call go to
  // `keys`. F11 toggles fullscreen here and is not passed on.
  void pump(std::vector<Key>& keys) override;
  // The user closed the window.
  bool closed() const override { return closed_; }
  // The window was destroyed by someone else (seen by `pump`).
  bool lost() const override { return lost_; }
  // The sheet F1 shows over the picture until the next key; F1 and that
  // key are the window's own and never reach the machine.
  void set_help_sheet(const HelpSheet& sheet);
  bool showing_help() const { return showing_help_; }
  // Whether F12 was pressed since the last call: the user wants a picture
  // of what the window shows. F12 is the window's own.
  bool take_save_request() override;
  // Where the 4:3 picture lies in the window now, in the window's pixels.
  Area picture_area() const override;
  // The title bar's text, in UTF-8.
  void set_title(const std::string& title) override;

 private:
  struct Sdl;
  explicit Window(std::unique_ptr<Sdl> sdl);
  Span adopt(const hw::vga::Picture& picture, Span lines);
  void draw_texture(Span rows);
  bool lay_out_surface(SDL_Surface* surface);
  void draw_surface(Span rows);
  void show(Span rows);
  void draw_help(const SDL_Rect& area);
  void draw_help_on(SDL_Surface* surface);
  bool take_help_key(const SDL_KeyboardEvent& key);
  bool has_help_sheet() const;
  void toggle_fullscreen();
  std::unique_ptr<Sdl> sdl_;
  bool closed_ = false;
  bool lost_ = false;
  bool showing_help_ = false;
  bool fullscreen_ = false;
  struct {
    int x = 0, y = 0, w = 0, h = 0;
  } windowed_;  // the window's place before fullscreen
  bool save_requested_ = false;
};

// Whether the desktop offers a display at all: an X or Wayland display, or
// an SDL video driver chosen by the user (offscreen, kmsdrm ...).
bool display_available();

}  // namespace host

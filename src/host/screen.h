// What the front end shows the machine on and takes the desktop's keys
// from: the window (window.h), or, in a headless run, a screen that shows
// nothing, gives no keys and is never closed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/keys.h"
#include "host/window_scale.h"
#include "hw/vga.h"

namespace host {

class Screen {
 public:
  virtual ~Screen() = default;

  // Whether it is a window on the desktop, which the user can type into
  // and read back.
  virtual bool on_desktop() const = 0;
  // At every frame: brings `shown`, the picture on the screen, up to date
  // with what the VGA changed since the last frame and presents it.
  virtual void show_frame(hw::vga::Picture& shown) = 0;
  // Presents the picture whole and reads the screen's contents back as
  // 8-bit RGB rows; false when it cannot.
  virtual bool present_and_read(const hw::vga::Picture& picture, std::vector<uint8_t>& rgb, int& width,
                                int& height) = 0;
  // DOS keys pressed since the last call go to `keys`.
  virtual void pump(std::vector<Key>& keys) = 0;
  // The user closed it.
  virtual bool closed() const = 0;
  // It was destroyed by someone else (seen by `pump`).
  virtual bool lost() const = 0;
  // Whether the user asked for a picture of what it shows since the last call.
  virtual bool take_save_request() = 0;
  // Where the 4:3 picture lies on it now, in its pixels.
  virtual Area picture_area() const = 0;
  // The title bar's text, in UTF-8.
  virtual void set_title(const std::string& title) = 0;
};

}  // namespace host

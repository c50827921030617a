#include "host/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "host/help_sheet.h"
#include "host/options.h"
#include "run/xvfb.h"

namespace host {
namespace {

// A glyph of solid rows, so that every letter of the sheet draws ink.
hw::TextFont solid_font() {
  hw::TextFont font;
  for (int code = 33; code < 127; ++code)
    for (int y = 2; y < 14; ++y) font.rows16[code * 16 + y] = 0x7E;
  return font;
}

TEST(HelpSheet, EveryLineInTheFontOnThePanel) {
  HelpSheet sheet = render_help_sheet("AB\nC\n", solid_font());
  // Two columns and two lines, and a cell of margin all round.
  ASSERT_EQ(sheet.width, 4 * 8);
  ASSERT_EQ(sheet.height, 4 * 16);
  auto at = [&](int x, int y) { return sheet.argb[y * sheet.width + x]; };
  EXPECT_EQ(at(0, 0), at(sheet.width - 1, sheet.height - 1));  // the panel
  EXPECT_NE(at(0, 0) >> 24, 0xFFu);                             // seen through
  EXPECT_EQ(at(8 + 3, 16 + 8), 0xFFFFFFFFu);                      // A
  EXPECT_EQ(at(16 + 3, 16 + 8), 0xFFFFFFFFu);                     // B
  EXPECT_EQ(at(8 + 3, 32 + 8), 0xFFFFFFFFu);                      // C
  EXPECT_EQ(at(16 + 3, 32 + 8), at(0, 0));                        // nothing after C
}

SDL_Event key_down(SDL_Keycode sym) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = sym;
  return e;
}

// F1 shows the sheet over the picture until the next key; neither key
// reaches the machine, and the key after that does. Both ways to the screen:
// the window surface (offscreen), and a renderer's texture (OpenGL on an X
// server, when the tests have one).
void expect_help_sheet_until_the_next_key(const char* video_driver, const char* render_driver) {
  setenv("SDL_VIDEODRIVER", video_driver, 1);
  if (render_driver) setenv("SDL_RENDER_DRIVER", render_driver, 1);
  std::string error;
  auto window = Window::open(error);
  ASSERT_TRUE(window) << error;
  window->set_help_sheet(render_help_sheet(keys_text(), solid_font()));
  hw::vga::Picture frame;
  frame.width = 320;
  frame.height = 200;
  frame.index.assign(320 * 200, 1);
  frame.palette[3] = 0x20;
  frame.palette[4] = 0x30;
  frame.palette[5] = 0x40;
  auto shown = [&] {
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    EXPECT_TRUE(window->present_and_read(frame, rgb, w, h));
    return rgb;
  };
  std::vector<uint8_t> plain = shown();
  struct Step {
    SDL_Keycode key;
    bool sheet_after;
    size_t keys_to_machine;
  };
  for (const Step& step : {Step{SDLK_F1, true, 0}, Step{SDLK_ESCAPE, false, 0}, Step{SDLK_1, false, 1},
                           Step{SDLK_F1, true, 0}, Step{SDLK_F1, false, 0}}) {
    SDL_Event e = key_down(step.key);
    SDL_PushEvent(&e);
    std::vector<Key> keys;
    window->pump(keys);
    EXPECT_EQ(window->showing_help(), step.sheet_after) << SDL_GetKeyName(step.key);
    EXPECT_EQ(keys.size(), step.keys_to_machine) << SDL_GetKeyName(step.key);
    EXPECT_EQ(shown() != plain, step.sheet_after) << SDL_GetKeyName(step.key);
  }
  window.reset();
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("SDL_RENDER_DRIVER");
}

TEST(WindowHelp, F1ShowsTheSheetUntilTheNextKeyAndTheMachineSeesNeither) {
  expect_help_sheet_until_the_next_key("offscreen", nullptr);
}

TEST(WindowHelp, TheSheetShowsOnARenderersTextureToo) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no X server";
  expect_help_sheet_until_the_next_key("x11", "opengl");
}

// The desktop's keys as the BIOS reports them: every function key but F1,
// F11 and F12 (the window's own), and the keys the program's views and
// panel use with modifiers. F12 asks for a picture of the window, once.
TEST(WindowKeys, TheDesktopsKeysReachTheMachineAsBiosCodes) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  std::string error;
  auto window = Window::open(error);
  ASSERT_TRUE(window) << error;
  struct Case {
    SDL_Keycode sym;
    uint16_t mod;
    std::optional<Key> key;
  };
  std::vector<Case> cases;
  for (int n : {2, 3, 4, 5, 6, 7, 8, 9, 10})
    cases.push_back({SDLK_F1 + n - 1, KMOD_NONE, Key{function_key(n)}});
  cases.push_back({SDLK_F1, KMOD_NONE, std::nullopt});
  cases.push_back({SDLK_F11, KMOD_NONE, std::nullopt});
  cases.push_back({SDLK_F12, KMOD_NONE, std::nullopt});
  cases.push_back({SDLK_9, KMOD_LALT, Key{alt_digit(9)}});
  cases.push_back({SDLK_RETURN, KMOD_LALT, Key{kAltEnter}});
  cases.push_back({SDLK_PAUSE, KMOD_LCTRL, Key{0, true}});
  cases.push_back({SDLK_KP_3, KMOD_NONE, Key{kPgDn}});
  cases.push_back({SDLK_s, KMOD_LSHIFT, Key{*shifted_key('s')}});
  // Ctrl+Left and Ctrl+Right are the window's seeks, no code for the machine.
  cases.push_back({SDLK_LEFT, KMOD_NONE, Key{kLeft}});
  cases.push_back({SDLK_LEFT, KMOD_LCTRL, kSeekBack});
  cases.push_back({SDLK_RIGHT, KMOD_RCTRL, kSeekOn});
  for (const Case& c : cases) {
    SDL_Event e = key_down(c.sym);
    e.key.keysym.mod = c.mod;
    SDL_PushEvent(&e);
    std::vector<Key> keys;
    window->pump(keys);
    if (c.sym == SDLK_F11) {  // back out of fullscreen
      SDL_PushEvent(&e);
      window->pump(keys);
    }
    ASSERT_EQ(keys.size(), c.key ? 1u : 0u) << SDL_GetKeyName(c.sym);
    EXPECT_EQ(window->take_save_request(), c.sym == SDLK_F12) << SDL_GetKeyName(c.sym);
    EXPECT_FALSE(window->take_save_request()) << SDL_GetKeyName(c.sym);
    if (!c.key) continue;
    EXPECT_EQ(keys[0].code, c.key->code) << SDL_GetKeyName(c.sym);
    EXPECT_EQ(keys[0].ctrl_break, c.key->ctrl_break) << SDL_GetKeyName(c.sym);
    EXPECT_EQ(keys[0].seek, c.key->seek) << SDL_GetKeyName(c.sym);
  }
  window.reset();
  unsetenv("SDL_VIDEODRIVER");
}

// F11 twice brings the window back as it was, also on an X server with no
// window manager, which answers no request to change the window's size.
TEST(WindowFullscreen, F11TwiceGivesThePictureBackAsItWas) {
  korval_run::Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
  setenv("DISPLAY", x.display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  std::string error;
  auto window = Window::open(error);
  ASSERT_TRUE(window) << error;
  hw::vga::Picture frame;
  frame.width = 320;
  frame.height = 200;
  frame.index.assign(320 * 200, 1);
  for (int y = 0; y < 200; ++y) frame.index[y * 320 + (y * 7) % 320] = 2;  // a line to see shifts by
  frame.palette[3] = 0x20;
  frame.palette[6] = 0x3F;
  struct Shown {
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
  };
  auto shown = [&] {
    Shown s;
    std::vector<Key> keys;
    window->pump(keys);
    EXPECT_TRUE(window->present_and_read(frame, s.rgb, s.w, s.h));
    return s;
  };
  Shown before = shown();
  for (int press = 0; press < 2; ++press) {
    SDL_Event e = key_down(SDLK_F11);
    SDL_PushEvent(&e);
    for (int i = 0; i < 5; ++i) shown();
  }
  Shown after = shown();
  EXPECT_EQ(after.w, before.w);
  EXPECT_EQ(after.h, before.h);
  EXPECT_TRUE(after.rgb == before.rgb);
  window.reset();
  unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
}  // namespace host

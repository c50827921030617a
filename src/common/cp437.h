// Code page 437, the character set of the PC's text mode and of DOS.
//
// The program keeps every text in code page 437, as it would on the PC; the
// source files are UTF-8. `cp437::text` converts a UTF-8 literal at compile
// time, so "Grün" in the source becomes the bytes 'G' 'r' 0x81 'n'. The host
// goes the other way with `to_utf8` when it writes to the terminal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cp437 {

// Unicode of the bytes 0x80..0xFF (IBM PC character set).
inline constexpr std::array<char16_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The code page 437 byte of a Unicode character; '?' where it has none.
constexpr uint8_t from_unicode(char32_t c) {
  if (c < 0x80) return static_cast<uint8_t>(c);
  for (std::size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == c) return static_cast<uint8_t>(0x80 + i);
  return '?';
}

constexpr char32_t to_unicode(uint8_t b) { return b < 0x80 ? b : kHigh[b - 0x80]; }

// Decodes one UTF-8 sequence at s[i], advancing i; malformed bytes count as
// one character each, so the conversion always ends.
constexpr char32_t decode_utf8(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i++]);
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  char32_t c = extra == 3 ? b & 0x07 : extra == 2 ? b & 0x0F : extra == 1 ? b & 0x1F : b;
  for (; extra > 0 && i < s.size(); --extra) {
    auto n = static_cast<unsigned char>(s[i]);
    if ((n & 0xC0) != 0x80) return '?';
    c = (c << 6) | (n & 0x3F);
    ++i;
  }
  return c;
}

// A zero-terminated code page 437 text made at compile time.
template <std::size_t N>
struct Text {
  char bytes[N] = {};
  std::size_t size = 0;
  constexpr const char* c_str() const { return bytes; }
  constexpr operator const char*() const { return bytes; }
  constexpr std::string_view view() const { return {bytes, size}; }
};

template <std::size_t N>
consteval Text<N> text(const char (&utf8)[N]) {
  Text<N> t;
  std::string_view s(utf8, N - 1);
  std::size_t i = 0;
  while (i < s.size()) t.bytes[t.size++] = static_cast<char>(from_unicode(decode_utf8(s, i)));
  t.bytes[t.size] = 0;
  return t;
}

// Code page 437 to UTF-8, for the host's terminal. Control characters
// (below 32) pass through unchanged so that line ends stay line ends.
inline std::string to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    char32_t c = to_unicode(static_cast<uint8_t>(ch));
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// UTF-8 to code page 437, for host texts the program reads (environment).
inline std::string from_utf8(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) out += static_cast<char>(from_unicode(decode_utf8(s, i)));
  return out;
}

}  // namespace cp437

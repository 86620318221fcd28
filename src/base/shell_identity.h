#pragma once

// What the program calls itself and the one colour it paints behind every page: the
// caption of the window and of every box, and the shell background #0B0E11. Each
// platform derives its own encodings of the colour from kShellBackground.

#include <array>
#include <cstdint>
#include <string_view>

namespace larkspan {

inline constexpr std::string_view kCaption = "Larkspan";

struct RgbColour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

inline constexpr RgbColour kShellBackground{0x0B, 0x0E, 0x11};

// The colour's six hexadecimal digits in capitals, red first, in the character type
// each encoding needs.
template <class Char>
constexpr std::array<Char, 6> hexDigitsOf(RgbColour colour) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return {static_cast<Char>(kDigits[colour.red >> 4]),   static_cast<Char>(kDigits[colour.red & 0xF]),
          static_cast<Char>(kDigits[colour.green >> 4]), static_cast<Char>(kDigits[colour.green & 0xF]),
          static_cast<Char>(kDigits[colour.blue >> 4]),  static_cast<Char>(kDigits[colour.blue & 0xF])};
}

// "#RRGGBB" in capitals, as CSS and GTK's style sheets take it.
constexpr std::array<char, 8> cssHex(RgbColour colour) {
  const std::array<char, 6> digits = hexDigitsOf<char>(colour);
  return {'#', digits[0], digits[1], digits[2], digits[3], digits[4], digits[5], '\0'};
}

inline constexpr std::array<char, 8> kShellBackgroundCssArray = cssHex(kShellBackground);
inline constexpr std::string_view kShellBackgroundCss{kShellBackgroundCssArray.data(), 7};

static_assert(kShellBackgroundCss == "#0B0E11");

}  // namespace larkspan

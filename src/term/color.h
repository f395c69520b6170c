#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/env.h"

namespace term {

// How much the output can show. Ascii means no escape sequences at all; NoColor keeps the
// attributes (bold, underline, reverse) but draws no colour.
// ANSI8 is the eight basic colours, where a bright one is its base colour drawn bold.
enum class Profile { Ascii, NoColor, ANSI8, ANSI, ANSI256, TrueColor };

// The process-wide profile every Style renders for. Set once at start-up (before other
// threads run); reading it is lock-free.
void SetProfile(Profile p);
Profile CurrentProfile();

// The profile for an output: Ascii when it is not a terminal or TERM is "dumb"; NoColor
// when NO_COLOR is set and not empty; TrueColor when COLORTERM is "truecolor" or "24bit";
// ANSI256 when TERM contains "256color" or its terminfo entry has 256 colours or more; ANSI8
// for the Linux console; else ANSI.
Profile DetectProfile(const tallybrook::base::Env& env, bool outputIsTerminal);

// A colour as "#rrggbb" (or "#rgb"), with one value for light and one for dark
// backgrounds. A default-constructed (or empty-text) colour means "no colour".
struct Color {
  struct RGB {
    uint8_t r = 0, g = 0, b = 0;
    bool set = false;
    friend constexpr bool operator==(const RGB&, const RGB&) = default;
  };

  constexpr Color() = default;
  constexpr explicit Color(std::string_view hex) : light(parse(hex)), dark(light) {}
  static constexpr Color Adaptive(std::string_view lightHex, std::string_view darkHex) {
    Color c;
    c.light = parse(lightHex);
    c.dark = parse(darkHex);
    return c;
  }

  // The same colour with one of the sixteen basic colours (0..15) chosen for each background,
  // used where only those can be drawn instead of the nearest to the hex value: a palette
  // picks them so that its roles stay apart.
  constexpr Color WithANSI(int lightIndex, int darkIndex) const {
    Color c = *this;
    c.ansiLight = static_cast<int8_t>(lightIndex);
    c.ansiDark = static_cast<int8_t>(darkIndex);
    return c;
  }

  constexpr bool empty() const { return !light.set && !dark.set; }
  constexpr bool adaptive() const { return !(light == dark); }
  friend constexpr bool operator==(const Color&, const Color&) = default;

  RGB light;
  RGB dark;
  int8_t ansiLight = -1;  // -1: the nearest basic colour to light
  int8_t ansiDark = -1;

  // "#rrggbb" or "#rgb" (the '#' optional); unset on anything else.
  static constexpr RGB parse(std::string_view hex) {
    if (!hex.empty() && hex[0] == '#') hex.remove_prefix(1);
    auto digit = [](char ch) -> int {
      if (ch >= '0' && ch <= '9') return ch - '0';
      if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
      if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
      return -1;
    };
    for (char ch : hex) {
      if (digit(ch) < 0) return RGB{};
    }
    if (hex.size() == 6) {
      return RGB{static_cast<uint8_t>(digit(hex[0]) * 16 + digit(hex[1])),
                 static_cast<uint8_t>(digit(hex[2]) * 16 + digit(hex[3])),
                 static_cast<uint8_t>(digit(hex[4]) * 16 + digit(hex[5])), true};
    }
    if (hex.size() == 3) {
      return RGB{static_cast<uint8_t>(digit(hex[0]) * 17), static_cast<uint8_t>(digit(hex[1]) * 17),
                 static_cast<uint8_t>(digit(hex[2]) * 17), true};
    }
    return RGB{};
  }
};

// The SGR parameters ("38;2;245;158;11", "38;5;214", "93") that select the colour as
// foreground (or background) for the profile; empty for no colour, Ascii or NoColor. Asks
// HasDarkBackground() only for an adaptive colour.
std::string ColorParams(const Color& c, bool background, Profile p);

// Nearest xterm 256-colour index (16..255) and nearest of the 16 basic colours (0..15).
int NearestANSI256(Color::RGB c);
int NearestANSI16(Color::RGB c);

// Whether the terminal background is dark. If not set explicitly, the detector is asked
// once, lazily and thread-safely, when an adaptive colour is first rendered with colour.
void SetDarkBackground(bool dark);
bool HasDarkBackground();
// Replaces the detector (default: ask the terminal, then COLORFGBG, else dark). Setup only.
void SetBackgroundDetector(std::function<bool()> detector);
// Asks the detector again when the known background came from it (not SetDarkBackground):
// after the terminal was handed back for a while. Call only while the terminal is not in use.
void RedetectBackground();
// Forgets the known background so the detector is asked again (tests).
void ResetBackground();

}  // namespace term

#pragma once

#include <string>

#include "term/style.h"

namespace tallybrook::ui {

// The sixteen basic colours, for the palette's choice where only those can be drawn: each role
// gets its own hue there (the nearest basic colour to the hex values would merge some), a
// darker one on light backgrounds and a bright one on dark backgrounds.
enum : int {
  kBlack,
  kRed,
  kGreen,
  kYellow,
  kBlue,
  kMagenta,
  kCyan,
  kWhite,
  kBrightBlack,
  kBrightRed,
  kBrightGreen,
  kBrightYellow,
  kBrightBlue,
  kBrightMagenta,
  kBrightCyan,
  kBrightWhite,
};

// The palette: each colour is light-background value first, dark-background value second.
// Constant-initialised, so usable from any static initialiser and from any thread.
inline constexpr term::Color AccentColor =
    term::Color::Adaptive("#c2410c", "#f59e0b").WithANSI(kMagenta, kBrightMagenta);
inline constexpr term::Color GoodColor =
    term::Color::Adaptive("#2a78d6", "#5b9be6").WithANSI(kBlue, kBrightBlue);
inline constexpr term::Color BadColor =
    term::Color::Adaptive("#d03b3b", "#e46565").WithANSI(kRed, kBrightRed);
inline constexpr term::Color CautionColor =
    term::Color::Adaptive("#854d0e", "#eab308").WithANSI(kYellow, kBrightYellow);
inline constexpr term::Color TextColor =
    term::Color::Adaptive("#111827", "#f4f4f5").WithANSI(kBlack, kBrightWhite);
inline constexpr term::Color MutedColor =
    term::Color::Adaptive("#6b7280", "#a1a1aa").WithANSI(kBrightBlack, kWhite);
inline constexpr term::Color FaintColor =
    term::Color::Adaptive("#9ca3af", "#52525b").WithANSI(kWhite, kBrightBlack);
inline constexpr term::Color BorderColor =
    term::Color::Adaptive("#e5e7eb", "#3f3f46").WithANSI(kWhite, kBrightBlack);
// Behind the selected row of a list.
inline constexpr term::Color SelectionColor =
    term::Color::Adaptive("#dbe4f0", "#2f3a4c").WithANSI(kWhite, kBrightBlack);
// Text on an accent background.
inline constexpr term::Color WhiteColor =
    term::Color("#ffffff").WithANSI(kBrightWhite, kBrightWhite);

inline constexpr term::Style Title = term::Style().Bold().Foreground(TextColor);
inline constexpr term::Style Muted = term::Style().Foreground(MutedColor);
inline constexpr term::Style Faint = term::Style().Foreground(FaintColor);
inline constexpr term::Style Accent = term::Style().Foreground(AccentColor);
inline constexpr term::Style AccentBold = term::Style().Foreground(AccentColor).Bold();
inline constexpr term::Style Good = term::Style().Foreground(GoodColor);
inline constexpr term::Style Bad = term::Style().Foreground(BadColor);
inline constexpr term::Style Caution = term::Style().Foreground(CautionColor);
// Licence keys, key prefixes and command names.
inline constexpr term::Style Code = term::Style().Foreground(AccentColor);
// Looks like Title; the app uses it for key names in help and hints.
inline constexpr term::Style Strong = term::Style().Bold().Foreground(TextColor);

// "●" in AccentBold, a space, "tallybrook" in Title.
std::string Logo();

}  // namespace tallybrook::ui

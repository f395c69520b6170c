#pragma once

#include <string>

#include "term/style.h"
#include "ui/palette.h"

// The app's own styles, on top of the shared palette and text styles. Constant-initialised,
// so they exist before any code runs and never change; callers that need a width set it on a
// copy.
namespace tallybrook::tui {

// The rules of the header and the footer.
inline constexpr term::Style ruleStyle = term::Style().Foreground(ui::BorderColor);
// A tab that is not active: its shortcut letter and its name.
inline constexpr term::Style tabKeyStyle = term::Style().Foreground(ui::FaintColor);
inline constexpr term::Style tabNameStyle = term::Style().Foreground(ui::MutedColor);
// Shortcut and name of the active tab.
inline constexpr term::Style tabActiveStyle = term::Style().Bold().Foreground(ui::AccentColor);
// Column titles of lists and section headings of the tabs.
inline constexpr term::Style headingStyle = term::Style().Bold().Foreground(ui::MutedColor);
// Boxes of forms, confirmations, secrets, the key help and the sign-in box.
inline constexpr term::Style dialogStyle =
    term::Style().Border(term::BorderKind::Rounded).BorderForeground(ui::AccentColor).Padding(1, 3);
// The number tiles of the overview.
inline constexpr term::Style tileStyle =
    term::Style().Border(term::BorderKind::Rounded).BorderForeground(ui::BorderColor).Padding(0, 2);
// The row under a list's cursor: a bar that shows on light and dark backgrounds.
inline constexpr term::Style selectedStyle = term::Style().Background(ui::SelectionColor);
// The plan badge of the overview.
inline constexpr term::Style badgeStyle =
    term::Style().Bold().Foreground(ui::WhiteColor).Background(ui::AccentColor).Padding(0, 1);

// The brand banner of the sign-in screen: a three-line emblem, an empty line and the spaced
// product name. Lines are not padded (the caller centres each one); no trailing line break.
std::string banner();

}  // namespace tallybrook::tui

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/form.h"
#include "term/program.h"

// Helpers the actions share.
namespace tallybrook::tui {

// The number a whole-number field holds (blanks around it and a sign allowed), or nothing
// when it holds no whole number that is not negative.
std::optional<int64_t> readWholeNumber(std::string_view text);

// A form of one page holding the fields.
std::shared_ptr<term::Form> singlePage(std::vector<term::FieldPtr> fields);

// A command yielding the question; yes runs perform.
term::Cmd ask(std::string title, std::string body, bool danger, term::Cmd perform);

}  // namespace tallybrook::tui

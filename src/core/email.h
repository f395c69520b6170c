#pragma once

#include <string_view>

namespace tallybrook::core {

// Whether text has the shape of an e-mail address: one "@" with text on both sides and no
// blanks or control characters. Whether the address exists is the service's to say.
bool LooksLikeEmail(std::string_view text);

}  // namespace tallybrook::core

#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.h"
#include "base/error.h"
#include "base/json_writer.h"
#include "commands/context.h"
#include "ui/text.h"

namespace tallybrook::commands {

// How a table on standard output fits: in a terminal its width less indent, with the given
// columns cut when needed; in a file or a pipe nothing is cut.
ui::TableFit tableFit(const Context& ctx, std::vector<size_t> flexible, int indent = 0);

// The failure of a command whose output could not be written (a full disk, a closed stream).
base::Error outputFailed();

// Writes the lines joined by newlines, plus a final newline, to standard output.
void say(Context& ctx, const std::vector<std::string>& lines);

// Writes JSON built by write to standard output, indented by two blanks, with <, > and &
// escaped, followed by a newline.
base::Result<void> printJSONWith(Context& ctx,
                                 const std::function<void(base::json::Writer&)>& write);

// How much of the JSON printHeldJSON holds back.
inline constexpr size_t kHeldJSON = 8 << 20;

// printJSONWith for JSON whose making can fail part way, such as a list read as it arrives:
// up to kHeldJSON bytes the text is held until write succeeds, so a failure leaves standard
// output untouched; a longer text goes out as it is written, so memory stays flat at any
// length, and a failure after that point ends the output part way (the command still fails).
base::Result<void> printHeldJSON(
    Context& ctx, const std::function<base::Result<void>(base::json::Writer&)>& write);

// Runs the context's --jq filter on JSON text and prints each result on its own line: a string
// as its raw text (made safe for a terminal when standard output is one), anything else as
// compact JSON.
base::Result<void> printFiltered(Context& ctx, std::string_view json);

// printJSON of one record or a list of records.
template <class T>
base::Result<void> printJSON(Context& ctx, const T& value) {
  return printJSONWith(ctx, [&value](base::json::Writer& w) { api::Encode(w, value); });
}

}  // namespace tallybrook::commands

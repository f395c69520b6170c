/*
 * Collects what a command could not load and prints one warning for all of it on standard error.
 */
#include "commands/missing.h"

#include <ostream>

#include "term/text.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace tallybrook::commands {

void Missing::Note(std::string what, const base::Error& why) {
  // Only the first failure's text is kept.
  if (what_.empty()) why_ = why.Text();
  what_.push_back(std::move(what));
}

void Missing::Report(Context& ctx) const {
  if (what_.empty()) return;
  std::string list;
  for (size_t i = 0; i < what_.size(); ++i) {
    // Joins with commas and a final and: a, b and c.
    if (i > 0) list += i + 1 == what_.size() ? " and " : ", ";
    list += what_[i];
  }
  *ctx.io.err << ui::Warn("Could not load " + list + ": " + term::Sanitize(why_)) << "\n";
  ctx.io.err->flush();
}

std::string unknownCell() { return ui::Muted.Render("unknown"); }

}  // namespace tallybrook::commands

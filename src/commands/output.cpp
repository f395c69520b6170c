#include "commands/output.h"

#include <ostream>

namespace tallybrook::commands {

void say(Context& ctx, const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  text += '\n';
  *ctx.io.out << text;
  ctx.io.out->flush();
}

base::Result<void> printJSONWith(Context& ctx,
                                 const std::function<void(base::json::Writer&)>& write) {
  base::json::Writer w(true);
  write(w);
  *ctx.io.out << base::json::EscapeHTML(w.Take()) << '\n';
  ctx.io.out->flush();
  if (ctx.io.out->fail()) return base::Error("could not write the output");
  return {};
}

}  // namespace tallybrook::commands

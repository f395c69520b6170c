#include "commands/context.h"

#include "ui/system.h"

namespace tallybrook::commands {

void copyText(Context& ctx, std::string_view text) {
  if (ctx.clipboard) {
    ctx.clipboard(text);
  } else {
    ui::Copy(text, *ctx.io.err, ctx.env);
  }
}

base::Result<void> openBrowser(Context& ctx, std::string_view url) {
  if (ctx.browser) return ctx.browser(url);
  return ui::OpenURL(url, ctx.env);
}

}  // namespace tallybrook::commands

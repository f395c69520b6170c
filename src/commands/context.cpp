/*
 * Sends clipboard and browser requests to the Context's injected functions when they are set, and
 * otherwise to the ui system helpers. Any copy outcome except NotCopied counts as copied.
 */
#include "commands/context.h"

#include "ui/system.h"

namespace tallybrook::commands {

bool copyText(Context& ctx, std::string_view text) {
  if (ctx.clipboard) {
    ctx.clipboard(text);
    return true;
  }
  return ui::Copy(text, *ctx.io.err, ctx.io.errTerminal, ctx.env) != ui::CopyOutcome::NotCopied;
}

base::Result<void> openBrowser(Context& ctx, std::string_view url) {
  if (ctx.browser) return ctx.browser(url);
  return ui::OpenURL(url, ctx.env);
}

}  // namespace tallybrook::commands

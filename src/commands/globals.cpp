/*
 * Settles global flags after parsing: the environment fills only an empty account, and a compiled
 * --jq filter is kept in the context for later output.
 */
#include "commands/globals.h"

#include "base/jq.h"

namespace tallybrook::commands {

base::Result<void> ReadGlobals(Context& ctx) {
  if (ctx.flags.account.empty()) ctx.flags.account = ctx.env.Get("TALLYBROOK_ACCOUNT");
  if (!ctx.flags.jq.empty()) {
    auto filter = base::JqFilter::Compile(ctx.flags.jq);
    if (!filter) return base::Error::Wrap("bad --jq expression", filter.error());
    ctx.jq = std::move(*filter);
    ctx.flags.json = true;
  }
  return {};
}

}  // namespace tallybrook::commands

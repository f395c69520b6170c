#pragma once

#include "base/error.h"
#include "commands/context.h"

namespace tallybrook::commands {

// What the global flags mean beyond their values, settled once they are parsed and before the
// chosen command runs: TALLYBROOK_ACCOUNT stands in for a missing --account, and --jq is
// compiled (a bad expression fails here, before any request) and turns --json on.
base::Result<void> ReadGlobals(Context& ctx);

}  // namespace tallybrook::commands

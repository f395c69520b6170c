#pragma once

#include <string>

#include "base/error.h"
#include "commands/context.h"

namespace tallybrook::commands {

// The whole of a file a flag names, or of standard input for "-".
base::Result<std::string> ReadInput(Context& ctx, const std::string& name);

}  // namespace tallybrook::commands

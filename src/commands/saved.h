#pragma once

#include "commands/context.h"
#include "config/config.h"

// What a command says, after changing the configuration file, about how the save went.
namespace tallybrook::commands {

// One "!" line on standard error when the save went without the file's lock.
void warnUnlockedSave(Context& ctx, const config::Config& cfg);

// One "!" line on standard error when accounts left the file but their tokens could not be
// removed from the keyring, saying how to remove them by hand.
void warnTokensLeft(Context& ctx, const config::Config& cfg);

}  // namespace tallybrook::commands

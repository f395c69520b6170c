/*
 * Turns two problems that a config::Config recorded during its last save into "!" lines on the
 * command's error stream: a save made without the file's lock, and session tokens left in the
 * keyring after their accounts left the file. Both functions read only the Config's recorded
 * problem text, so they must be called after a save, and an empty problem prints nothing.
 */
#include "commands/saved.h"

#include <ostream>
#include <string>

#include "config/file.h"
#include "ui/text.h"

namespace tallybrook::commands {
namespace {

// A word for a POSIX shell: in single quotes, each quote written as '\''.
std::string shellWord(const std::string& s) {
  std::string out = "'";
  // Closing the quote, writing an escaped quote and reopening it is how a quote gets inside single
  // quotes: it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void warn(Context& ctx, const std::string& text) {
  if (ctx.io.err != nullptr) *ctx.io.err << ui::Warn(text) << "\n";
}

}  // namespace

void warnUnlockedSave(Context& ctx, const config::Config& cfg) {
  if (cfg.LockProblem().empty()) return;
  warn(ctx, "Could not lock " + ui::Clean(cfg.path()) + " (" + ui::Clean(cfg.LockProblem()) +
                "); it was saved without the lock, so a change another tallybrook made at the "
                "same moment may be lost.");
}

void warnTokensLeft(Context& ctx, const config::Config& cfg) {
  if (cfg.TokenRemovalProblem().empty()) return;
  const auto& ids = cfg.TokensLeftInStore();
  // The config records an empty ID when removing all of the file's tokens at once failed, so that
  // case, like several IDs, gets the command that clears every entry of the file.
  const bool one = ids.size() == 1 && !ids.front().empty();
  std::string how;
  if (one) {
    how = "secret-tool clear account " + shellWord(ids.front());
  } else {
    // Keyring entries are keyed by the absolute path of the file the links lead to; when resolving
    // fails, the configured path is named instead.
    auto target = config::detail::resolveLinks(cfg.path());
    how = "secret-tool clear config " +
          shellWord(config::detail::absolutePath(target ? *target : cfg.path()));
  }
  warn(ctx, std::string(one ? "The session token is" : "The session tokens are") +
                " still in the keyring: it could not remove " + (one ? "it" : "them") + " (" +
                ui::Clean(cfg.TokenRemovalProblem()) + "). Remove " + (one ? "it" : "them") +
                " with your keyring manager, or run: " + ui::Clean(how));
}

}  // namespace tallybrook::commands

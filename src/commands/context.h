#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "base/error.h"
#include "base/io.h"
#include "base/time.h"
#include "base/version.h"
#include "core/session.h"

namespace term {
class Form;
}
namespace tallybrook::base {
class JqFilter;
}

namespace tallybrook::commands {

// The global flags, set by the parser before a command runs.
struct GlobalFlags {
  bool json = false;
  std::string account;
  std::string server;
  std::string jq;  // a jq program for the JSON output; implies json
};

// Runs a form on the terminal until it is completed (ok) or aborted (term::ErrUserAborted).
// The default runs it inline on the process's terminal; tests put in one that drives keys.
using FormRunner = std::function<base::Result<void>(term::Form&)>;

// Reads one line typed at the terminal without showing it, after the prompt.
using SecretReader = std::function<base::Result<std::string>(std::string_view prompt)>;

// Puts text on the clipboard.
using Clipboard = std::function<void(std::string_view text)>;
// Starts the browser on an address without waiting for it.
using BrowserOpener = std::function<base::Result<void>(std::string_view url)>;

// Everything a command reads from or does to the outside world, so commands run in-process in
// tests. The seams left empty are the system's own: real clients, the system clipboard (the
// terminal's clipboard sequence on standard error as fallback), the system's URL handler.
struct Context {
  explicit Context(const base::Env& env) : env(env) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  base::IO io;
  const base::Env& env;
  base::Clock clock = base::SystemClock();
  GlobalFlags flags;
  FormRunner formRunner;
  SecretReader secretReader;          // none: the process's terminal, echo off
  core::ClientFactory clientFactory;  // the user agent is set on top (newClient)
  Clipboard clipboard;
  BrowserOpener browser;
  // Where a spinner shows a slow request: a terminal's descriptor, or -1 for nowhere.
  int progressFd = -1;
  std::string version = base::kVersion;
  // --jq compiled, before the command runs; none without --jq.
  std::shared_ptr<const base::JqFilter> jq;

  // The result of the command that ran; Execute reports it.
  base::Result<void> result;
  void finish(base::Result<void> r) { result = std::move(r); }
};

// Text onto the context's clipboard; false when nothing could take it (no clipboard program
// and standard error is not a terminal).
bool copyText(Context& ctx, std::string_view text);
// Why copyText copied nothing, as the start of a warning.
inline constexpr const char* kNothingCopied =
    "Nothing was copied: no clipboard program was found and standard error is not a terminal";
// The context's browser on an address; fails when it could not be started.
base::Result<void> openBrowser(Context& ctx, std::string_view url);

}  // namespace tallybrook::commands

#pragma once

#include <string>
#include <vector>

#include "api/records.h"
#include "base/error.h"
#include "base/json_writer.h"
#include "base/time.h"
#include "commands/context.h"
#include "commands/tree.h"
#include "config/config.h"
#include "core/signin.h"

// Signing in and up, and the commands that manage the sessions saved on this computer.
namespace tallybrook::commands {

// ---- login and signup ----

struct LoginOptions {
  std::string email;
  bool passwordStdin = false;
  bool local = false;
  bool insecureStorage = false;
};

struct SignupOptions {
  std::string company;
  std::string email;
  bool passwordStdin = false;
  bool local = false;
  bool insecureStorage = false;
};

void loginCmd(Command& parent, Context& ctx);
void signupCmd(Command& parent, Context& ctx);
base::Result<void> runLogin(const LoginOptions& opts, const Args& args, Context& ctx);
base::Result<void> runSignup(const SignupOptions& opts, const Args& args, Context& ctx);

// The server to sign in to: --server or TALLYBROOK_SERVER, else the current account's server,
// else the service's default.
std::string loginServer(const Context& ctx, config::Config& cfg);

// All of standard input with the line endings at its end removed (blanks are kept); from a
// terminal, one line read with echo off after a prompt on standard error.
base::Result<std::string> readPasswordStdin(Context& ctx);

// Prints the welcome after signing in or up (or, with --json, the account id and the user).
base::Result<void> welcome(Context& ctx, const core::SignedIn& signedIn,
                           const std::string& headline);

// The card that describes a session; now decides how much of it is left. With tokenPlace it
// also says where the token is kept.
std::string accountCard(bool owner, const config::Account& account, const base::Time& now,
                        std::string_view tokenPlace = "");

// ---- account commands ----

struct LogoutOptions {
  bool all = false;
};

void logoutCmd(Command& parent, Context& ctx);
void whoamiCmd(Command& parent, Context& ctx);
void switchCmd(Command& parent, Context& ctx);
void openCmd(Command& parent, Context& ctx);
base::Result<void> runLogout(const LogoutOptions& opts, const Args& args, Context& ctx);
base::Result<void> runWhoami(const Args& args, Context& ctx);
base::Result<void> runSwitch(const Args& args, Context& ctx);
base::Result<void> runOpen(const Args& args, Context& ctx);

// A saved account as scripts see it: everything but the token.
struct RedactedAccount {
  std::string id;
  std::string email;
  std::string organization;
  std::string role;
  std::string plan;
  std::string server;
  std::string expiresAt;  // RFC 3339
};

std::vector<RedactedAccount> redacted(const std::vector<config::Account>& accounts);
// Members in alphabetical order of their keys.
void Encode(base::json::Writer& w, const RedactedAccount& a);
void Encode(base::json::Writer& w, const std::vector<RedactedAccount>& list);

}  // namespace tallybrook::commands

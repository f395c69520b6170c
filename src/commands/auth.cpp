/*
 * Runs the login and signup commands: each loads the config, picks a server, and takes the email,
 * password and (for signup) company from flags, standard input or an interactive form. It then
 * signs in or up through core and reports the result. Before the welcome, both commands warn when
 * the token went to the config file and call warnUnlockedSave. loginCmd and signupCmd register the
 * commands; their flags write into an options struct that the run lambda reads later. loginServer,
 * readPasswordStdin, welcome and accountCard are declared in the header, so other code can use
 * them too.
 */
#include "commands/auth.h"

#include <fmt/format.h>

#include <istream>
#include <memory>
#include <ostream>

#include "api/client.h"
#include "base/quote.h"
#include "commands/output.h"
#include "commands/prompt.h"
#include "commands/saved.h"
#include "commands/session.h"
#include "core/cells.h"
#include "core/signin.h"
#include "term/form.h"
#include "term/symbols.h"
#include "term/terminal.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace tallybrook::commands {
namespace {

// Shown as the email placeholder in the forms and as {0} in the login examples.
constexpr const char* kExampleEmail = "you@company.com";
constexpr const char* kLocalServer = "http://localhost";

// {0} fills in the example email, and {1:<49} left-aligns the --local command in 49 columns so its
// trailing comment lines up: the 24-character command gets 25 spaces after it.
std::string loginExamples() {
  return fmt::format(
      "  tallybrook login\n"
      "  tallybrook login --email {0}\n"
      "  {1:<49}# a stack on http://localhost\n"
      "  echo \"$PASSWORD\" | tallybrook login --email {0} --password-stdin",
      kExampleEmail, "tallybrook login --local");
}

// The line above a sign-in form: the logo and what the form is for.
void formHeading(Context& ctx, const std::string& what, const std::string& server) {
  // what is joined directly to the host, so callers end it with a space, as in "Sign in to "; the
  // two empty strings put a blank line above and below the heading.
  say(ctx, {"", ui::Logo() + "  " + ui::Muted.Render(what + ui::Clean(config::Host(server))), ""});
}

// Where both commands sign in to; --local wins over everything else.
std::string chooseServer(const Context& ctx, config::Config& cfg, bool local) {
  return local ? std::string(kLocalServer) : loginServer(ctx, cfg);
}

// The password of --password-stdin; an empty one is refused, since nothing was meant by it.
base::Result<std::string> passwordFromStdin(Context& ctx) {
  TRY(std::string password, readPasswordStdin(ctx));
  if (password.empty()) return base::Error("the password read from standard input is empty");
  return password;
}

}  // namespace

std::string loginServer(const Context& ctx, config::Config& cfg) {
  // An empty result means neither the flag nor the variable was given.
  std::string server = serverFlag(ctx);
  if (!server.empty()) return server;
  // Active returns null when no account is selected, and the code then falls through to the
  // default.
  if (const config::Account* current = cfg.Active(); current != nullptr) return current->Server;
  return config::DefaultServer();
}

base::Result<std::string> readPasswordStdin(Context& ctx) {
  // From a terminal only one hidden line is read; otherwise the whole stream is read to its end.
  if (ctx.io.inTerminal) {
    // Typed by a person: one line, not shown on the screen.
    constexpr std::string_view kPrompt = "Password: ";
    // A secretReader set on the context takes the place of the terminal read.
    if (ctx.secretReader) return ctx.secretReader(kPrompt);
    // ReadHiddenLine is given errFd and writes past the err stream, so pending text on that stream
    // is flushed first to keep it ahead of the prompt.
    ctx.io.err->flush();
    return term::ReadHiddenLine(ctx.io.inFd, kPrompt, ctx.io.errFd);
  }
  // With no input stream this is an error, not an empty password.
  if (ctx.io.in == nullptr) return base::Error("read standard input: no input");
  std::string data;
  char buf[4096];
  for (;;) {
    // read sets failbit when input ends mid-chunk, but gcount still counts the bytes it got, so
    // the last partial chunk is appended before the loop stops.
    ctx.io.in->read(buf, sizeof buf);
    data.append(buf, static_cast<size_t>(ctx.io.in->gcount()));
    if (!*ctx.io.in) break;
  }
  // End of input leaves eof and fail set, which is the normal finish; only badbit counts as an
  // error. After this, every trailing CR and LF is stripped, so "pass word\r\n" becomes "pass
  // word".
  if (ctx.io.in->bad()) return base::Error("read standard input: input/output error");
  while (!data.empty() && (data.back() == '\n' || data.back() == '\r')) data.pop_back();
  return data;
}

// Rows appear in this order. The role label from core::roleLabel follows the email after a
// separator, and Session shows how long is left until ExpiresAt, measured from now.
std::string accountCard(bool owner, const config::Account& account, const base::Time& now,
                        std::string_view tokenPlace) {
  std::vector<ui::Pair> rows{
      {"Organization", ui::Title.Render(ui::Clean(account.OrgName))},
      {"Signed in as",
       ui::Clean(account.Email) + ui::Muted.Render(" " + term::Symbols().sep + " " +
                                                   core::roleLabel(account.Role, owner))},
      {"Plan", ui::Clean(account.Plan)},
      {"Server", ui::Clean(config::Host(account.Server))},
      {"Session", ui::Until(account.ExpiresAt, now)},
  };
  // The Token row appears only for callers that pass a place; welcome passes none.
  if (!tokenPlace.empty()) rows.push_back({"Token", std::string(tokenPlace)});
  return ui::Card("", rows);
}

// Said once, when a sign-in leaves its token in the file rather than in the keyring.
void warnFileStorage(Context& ctx, const core::SignedIn& in, const std::string& path) {
  // Nothing is said when the token went to the keyring or when there is no error stream.
  if (in.tokenPlace != "file" || ctx.io.err == nullptr) return;
  const std::string kept = "kept in " + ui::Clean(path) + " (mode 0600)";
  // An empty storeProblem means the file was asked for; otherwise the keyring failed and its
  // reason is quoted.
  const std::string text = in.storeProblem.empty()
                               ? "As asked, the session token is " + kept + "."
                               : "No system keyring could take the session token (" +
                                     ui::Clean(in.storeProblem) + "); it is " + kept + ".";
  *ctx.io.err << ui::Warn(text) << "\n";
}

base::Result<void> welcome(Context& ctx, const core::SignedIn& signedIn,
                           const std::string& headline) {
  // With --json only an object with the account id and the encoded user is written, and
  // printJSONWith's result is returned.
  if (ctx.flags.json) {
    return printJSONWith(ctx, [&](base::json::Writer& w) {
      w.StartObject();
      w.Member("account", signedIn.account.ID());
      w.Key("user");
      api::Encode(w, signedIn.user);
      w.EndObject();
    });
  }
  // The human form is the headline, the account card without a Token row, a blank line, and then
  // pointers to the next commands.
  const std::string next = ui::Hint("Next:", "tallybrook") + ui::Muted.Render("  open the app   ") +
                           ui::Code.Render("tallybrook --help") +
                           ui::Muted.Render("  all commands");
  // ctx.clock() supplies the now that the card measures the session's remaining time from.
  say(ctx, {ui::Success(headline), accountCard(signedIn.user.Owner, signedIn.account, ctx.clock()),
            "", next});
  return {};
}

// The order is config, server, flag and stdin values, a form only when something is still missing,
// and then SignIn with the chosen token storage.
base::Result<void> runLogin(const LoginOptions& opts, const Args&, Context& ctx) {
  TRY(config::Config cfg, config::Load(ctx.env));
  const std::string server = chooseServer(ctx, cfg, opts.local);
  std::string email = opts.email;
  std::string password;
  // Standard input is read before any form, so a piped password is taken up front and an empty one
  // stops the command here.
  if (opts.passwordStdin) {
    TRY(password, passwordFromStdin(ctx));
  }

  // Any missing value needs the form, and the form needs an interactive terminal; scripts must
  // pass both --email and --password-stdin.
  if (email.empty() || password.empty()) {
    if (!interactive(ctx)) {
      return base::Error(
          "--email and --password-stdin are required when not running in a terminal");
    }
    formHeading(ctx, "Sign in to ", server);
    std::vector<term::FieldPtr> fields;
    // The email field is left out when --email gave one; the password field is always added.
    if (opts.email.empty()) {
      fields.push_back(term::NewInput()
                           ->Title("Email")
                           ->Placeholder(kExampleEmail)
                           ->Validate(notEmpty("Email"))
                           ->Value(&email));
    }
    fields.push_back(term::NewInput()
                         ->Title("Password")
                         ->Password()
                         ->Validate(notEmpty("Password"))
                         ->Value(&password));
    // runForm writes the answers into email and password through the Value pointers; a failing
    // form ends the command with its error.
    TRYV(runForm(ctx, {term::Group(std::move(fields))}));
  }

  // This is set on cfg before SignIn receives it, so that sign-in keeps the token in the file.
  if (opts.insecureStorage) cfg.KeepTokensInFile();
  TRY(core::SignedIn in, core::SignIn(newClient(ctx, server, ""), cfg, server, email, password));
  // The file-storage warning goes to standard error before the welcome is printed.
  warnFileStorage(ctx, in, cfg.path());
  warnUnlockedSave(ctx, cfg);
  // The headline names the tenant from the signed-in user.
  return welcome(ctx, in, "Signed in to " + ui::Clean(in.user.TenantName));
}

// Follows the same flow as runLogin with a company name added. Once any value is missing, the form
// shows all four fields.
base::Result<void> runSignup(const SignupOptions& opts, const Args&, Context& ctx) {
  TRY(config::Config cfg, config::Load(ctx.env));
  const std::string server = chooseServer(ctx, cfg, opts.local);
  std::string company = opts.company;
  std::string email = opts.email;
  std::string password;
  if (opts.passwordStdin) {
    TRY(password, passwordFromStdin(ctx));
  }

  if (company.empty() || email.empty() || password.empty()) {
    if (!interactive(ctx)) {
      return base::Error(
          "--company, --email and --password-stdin are required when not running in a terminal");
    }
    formHeading(ctx, "Create your organization on ", server);
    std::string again;
    // A validator returns an empty string to accept and a message to reject. size() counts bytes,
    // so a password of 8 bytes passes even if it has fewer characters.
    auto longEnough = [](const std::string& s) -> std::string {
      return s.size() >= 8 ? "" : "use at least 8 characters";
    };
    // password is captured by reference, so the check compares against whatever the first password
    // field holds when it runs.
    auto same = [&password](const std::string& s) -> std::string {
      return s == password ? "" : "passwords don't match";
    };
    TRYV(runForm(ctx, {term::Group({
                          term::NewInput()
                              ->Title("Company or product name")
                              ->Placeholder("Acme Tools")
                              ->Validate(notEmpty("Company name"))
                              ->Value(&company),
                          term::NewInput()
                              ->Title("Email")
                              ->Placeholder(kExampleEmail)
                              ->Validate(notEmpty("Email"))
                              ->Value(&email),
                          term::NewInput()
                              ->Title("Password")
                              ->Description("At least 8 characters")
                              ->Password()
                              ->ValidateText(longEnough)
                              ->Value(&password),
                          term::NewInput()
                              ->Title("Confirm password")
                              ->Password()
                              ->ValidateText(same)
                              ->Value(&again),
                      })}));
  }

  // As in runLogin, this is set before SignUp receives cfg.
  if (opts.insecureStorage) cfg.KeepTokensInFile();
  TRY(core::SignedIn in,
      core::SignUp(newClient(ctx, server, ""), cfg, server, company, email, password));
  warnFileStorage(ctx, in, cfg.path());
  warnUnlockedSave(ctx, cfg);
  // The welcome names the new tenant and states the Owner role.
  return welcome(ctx, in, "Created " + ui::Clean(in.user.TenantName) + ". You're its Owner.");
}

// opts lives in a shared_ptr, so the flag bindings and the run lambda share one object that
// outlives this function. ctx is captured by reference and must outlive the command.
void loginCmd(Command& parent, Context& ctx) {
  auto opts = std::make_shared<LoginOptions>();
  Command& cmd = parent.Add(
      {.use = "login",
       .shortHelp = "Sign in to your organization",
       .longHelp = "Sign in with your Tallybrook email and password. You can stay signed in to "
                   "several accounts and switch between them with `tallybrook switch`.",
       .example = loginExamples(),
       .group = "account"},
      [opts, &ctx](const Args& args) { return runLogin(*opts, args, ctx); });
  // Each flag writes into a field of *opts when parsed, and runLogin reads those fields when the
  // command runs.
  cmd.TextFlag("--email", opts->email, "your account email");
  cmd.SwitchFlag("--password-stdin", opts->passwordStdin, "read the password from standard input");
  cmd.SwitchFlag("--local", opts->local, "sign in to a local stack (http://localhost)");
  cmd.SwitchFlag("--insecure-storage", opts->insecureStorage,
                 "keep the session token in the config file, not in the system keyring");
}

// Built like loginCmd, with a --company flag and no example text.
void signupCmd(Command& parent, Context& ctx) {
  auto opts = std::make_shared<SignupOptions>();
  Command& cmd = parent.Add({.use = "signup",
                             .shortHelp = "Create an organization and sign in as its Owner",
                             .group = "account"},
                            [opts, &ctx](const Args& args) { return runSignup(*opts, args, ctx); });
  cmd.TextFlag("--company", opts->company, "organization name");
  cmd.TextFlag("--email", opts->email, "your email");
  cmd.SwitchFlag("--password-stdin", opts->passwordStdin, "read the password from standard input");
  cmd.SwitchFlag("--local", opts->local, "use a local stack (http://localhost)");
  cmd.SwitchFlag("--insecure-storage", opts->insecureStorage,
                 "keep the session token in the config file, not in the system keyring");
}

}  // namespace tallybrook::commands

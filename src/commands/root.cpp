#include "commands/root.h"

#include <fmt/format.h>

#include <algorithm>
#include <ostream>
#include <string_view>

#include "base/env.h"
#include "base/quote.h"
#include "commands/api.h"
#include "commands/auth.h"
#include "commands/complete.h"
#include "commands/completion.h"
#include "commands/keys.h"
#include "commands/licenses.h"
#include "commands/output.h"
#include "commands/overview.h"
#include "commands/products.h"
#include "commands/prompt.h"
#include "commands/session.h"
#include "config/config.h"
#include "term/background.h"
#include "term/capabilities.h"
#include "term/color.h"
#include "term/form.h"
#include "term/symbols.h"
#include "term/text.h"
#include "tui/run.h"
#include "ui/palette.h"

namespace tallybrook::commands {
namespace {

constexpr const char* kProgram = "tallybrook";

// Printing help never waits for the terminal to tell its background: the colours follow
// COLORFGBG, else a dark background.
std::string rootLongHelp(const Context& ctx) {
  if (term::CurrentProfile() != term::Profile::Ascii) {
    term::SetDarkBackground(term::DetectDarkBackground(ctx.env, false));
  }
  return ui::Logo() + "  " + ui::Muted.Render("license management from your terminal") +
         "\n\nRun " + ui::Code.Render("tallybrook") +
         " on its own to open the interactive app, or use the commands below.";
}

// The app's outside world is the command's: its environment, clock, clients, clipboard and
// browser.
std::shared_ptr<const tui::World> appWorld(const Context& ctx) {
  auto env = std::shared_ptr<const base::Env>(&ctx.env, [](const base::Env*) {});
  auto world = std::make_shared<tui::World>(*tui::SystemWorld(std::move(env), ctx.clock));
  if (ctx.clientFactory) world->newClient = ctx.clientFactory;
  // A clipboard the command was given takes the text itself, so there is no terminal fallback.
  if (ctx.clipboard)
    world->copy = [clipboard = ctx.clipboard](std::string_view text) {
      clipboard(text);
      return std::string();
    };
  if (ctx.browser) world->openURL = ctx.browser;
  return world;
}

// Example lines with the explanations starting after the 40th character.
std::string rootExamples() {
  const std::pair<const char*, const char*> rows[] = {
      {"tallybrook login", "sign in (opens a short form)"},
      {"tallybrook", "open the interactive app"},
      {"tallybrook licenses issue", "issue a license (asks for product, policy, customer)"},
      {"tallybrook licenses revoke ABCD", "revoke by key, key prefix, id or customer email"},
      {"tallybrook keys create --name ci", "create an API key for your app or CI"},
      {"tallybrook logout", "sign out"},
  };
  std::string out;
  for (const auto& [cmd, why] : rows) {
    if (!out.empty()) out += "\n";
    out += fmt::format("  {:<38}{}", cmd, why);
  }
  return out;
}

void helpCmd(Tree& tree, Context& ctx) {
  tree.Root().Add({.use = "help [command]",
                   .shortHelp = "Help about any command",
                   .longHelp = "Help provides help for any command in the application.\n"
                               "Simply type tallybrook help [path to command] for full details.",
                   .group = "account"},
                  [&tree, &ctx](const Args& args) -> base::Result<void> {
                    Command* cmd = tree.Lookup(args);
                    if (cmd == nullptr) {
                      std::string topic;
                      for (const auto& a : args) topic += (topic.empty() ? "" : " ") + a;
                      return base::Error("unknown help topic " + base::QuoteInput(topic));
                    }
                    *ctx.io.out << tree.Help(*cmd);
                    return {};
                  });
}

// One command below the root with everything below it, and the words that name it on a command
// line (none for help, which looks the whole tree through).
struct Branch {
  std::vector<std::string_view> names;
  void (*add)(Tree& tree, Context& ctx);
};

// In the order help lists them.
const std::vector<Branch>& branches() {
  static const std::vector<Branch> all = {
      {{"login"}, [](Tree& t, Context& ctx) { loginCmd(t.Root(), ctx); }},
      {{"signup"}, [](Tree& t, Context& ctx) { signupCmd(t.Root(), ctx); }},
      {{"logout"}, [](Tree& t, Context& ctx) { logoutCmd(t.Root(), ctx); }},
      {{"whoami", "status"}, [](Tree& t, Context& ctx) { whoamiCmd(t.Root(), ctx); }},
      {{"switch", "accounts"}, [](Tree& t, Context& ctx) { switchCmd(t.Root(), ctx); }},
      {{"open"}, [](Tree& t, Context& ctx) { openCmd(t.Root(), ctx); }},
      {{}, [](Tree& t, Context& ctx) { helpCmd(t, ctx); }},
      {{"completion"}, [](Tree& t, Context& ctx) { completionCmd(t.Root(), ctx); }},
      {{"products", "product"}, [](Tree& t, Context& ctx) { productsCmd(t.Root(), ctx); }},
      {{"policies", "policy"}, [](Tree& t, Context& ctx) { policiesCmd(t.Root(), ctx); }},
      {{"licenses", "license", "lic"}, [](Tree& t, Context& ctx) { licensesCmd(t.Root(), ctx); }},
      {{"keys", "api-keys", "key"}, [](Tree& t, Context& ctx) { keysCmd(t.Root(), ctx); }},
      {{"overview"}, [](Tree& t, Context& ctx) { overviewCmd(t.Root(), ctx); }},
      {{"health"}, [](Tree& t, Context& ctx) { healthCmd(t.Root(), ctx); }},
      {{"api"}, [](Tree& t, Context& ctx) { apiCmd(t.Root(), ctx); }},
  };
  return all;
}

}  // namespace

std::unique_ptr<Tree> newRoot(Context& ctx, std::string_view first) {
  auto tree = std::make_unique<Tree>(
      ctx,
      CommandSpec{.use = kProgram,
                  .shortHelp = "Manage Tallybrook from your terminal",
                  .makeLongHelp = [&ctx] { return rootLongHelp(ctx); },
                  .example = rootExamples()},
      std::vector<CommandGroup>{{"account", "Account"}, {"manage", "Manage your organization"}});
  Tree& t = *tree;
  t.Root().SetRun([&t, &ctx](const Args&) -> base::Result<void> {
    if (!interactive(ctx)) {
      *ctx.io.out << t.Help(t.Root());
      return {};
    }
    if (!term::CanAddressCursor(ctx.env)) {
      const std::string name = ctx.env.Get("TERM");
      return base::Error(
          "this terminal (" +
          (name.empty() ? std::string("TERM is not set") : "TERM=" + term::Sanitize(name)) +
          ") cannot draw the full-screen app; the commands work here: see "
          "tallybrook --help");
    }
    return tui::Run(tui::Options{.Server = serverFlag(ctx),
                                 .Version = ctx.version,
                                 .Account = ctx.flags.account,
                                 .ServerFlag = ctx.flags.server},
                    appWorld(ctx));
  });
  // A command line that starts with a command's name runs that command or one below it, so the
  // rest of the tree, most of the time before a request, is not built.
  for (const Branch& branch : branches()) {
    if (std::find(branch.names.begin(), branch.names.end(), first) != branch.names.end()) {
      branch.add(t, ctx);
      return tree;
    }
  }
  for (const Branch& branch : branches()) branch.add(t, ctx);
  return tree;
}

std::unique_ptr<Tree> newRoot(Context& ctx) { return newRoot(ctx, {}); }

int report(Context& ctx, const base::Result<void>& result) {
  if (result.ok()) return 0;
  if (term::IsUserAborted(result.error())) {
    *ctx.io.err << ui::Muted.Render("Cancelled.") << "\n";
    return 130;
  }
  // Error texts may carry what a server or a file said: never let it drive the terminal.
  std::string text = term::Sanitize(result.error().Text(), true);
  if (text.empty()) text = "something went wrong";
  if (text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  *ctx.io.err << ui::Bad.Render(term::Symbols().cross) << " " << text << "\n";
  return 1;
}

int Execute(Context& ctx, const std::vector<std::string>& args) {
  // The version alone needs no command tree.
  if (args.size() == 1 && (args[0] == "--version" || args[0] == "-v")) {
    *ctx.io.out << kProgram << " " << ctx.version << "\n";
    ctx.io.out->flush();
    return ctx.io.out->fail() ? report(ctx, outputFailed()) : 0;
  }
  auto tree = newRoot(ctx, args.empty() ? std::string_view() : std::string_view(args[0]));
  if (!args.empty() && args[0] == kCompleteWord) {
    return RunComplete(*tree, ctx, {args.begin() + 1, args.end()});
  }
  base::Result<void> result = tree->Run(args);
  // Output that never arrived is no success, whichever write or the final flush lost it.
  ctx.io.out->flush();
  if (result.ok() && ctx.io.out->fail()) result = outputFailed();
  const int status = report(ctx, explainRefusedEnvToken(ctx, std::move(result)));
  ctx.io.err->flush();
  return status;
}

int Execute(int argc, char** argv) {
  static const base::ProcessEnv env;
  Context ctx(env);
  ctx.io = base::ProcessIO();
  // Slow requests show a spinner, on a terminal only: never into a file, a pipe or a CI log.
  if (ctx.io.errTerminal && env.Get("CI").empty()) ctx.progressFd = ctx.io.errFd;
  term::SetProfile(term::DetectProfile(env, ctx.io.outTerminal));
  term::SetUnicode(term::LocaleIsUTF8(env));
  std::vector<std::string> args(argv + 1, argv + argc);
  return Execute(ctx, args);
}

}  // namespace tallybrook::commands

// The commands that manage the sessions saved on this computer. None of them but whoami
// talks to the server: signing out only forgets the token here.
#include <fmt/format.h>

#include <chrono>
#include <memory>

#include "base/quote.h"
#include "commands/auth.h"
#include "commands/output.h"
#include "commands/prompt.h"
#include "commands/saved.h"
#include "commands/session.h"
#include "core/session.h"
#include "term/form.h"
#include "term/symbols.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace tallybrook::commands {
namespace {

constexpr const char* kExampleEmail = "you@company.com";

// Example lines with the explanations starting after the given column.
std::string examples(int column, const std::vector<std::pair<std::string, std::string>>& rows) {
  // Each row is indented two spaces and its command padded to column - 2 characters, so the
  // explanation starts at the given column: with 37, "tallybrook logout" is padded to 35
  // characters and its text follows at column 37.
  std::string out;
  for (const auto& [cmd, why] : rows) {
    if (!out.empty()) out += "\n";
    out += fmt::format("  {:<{}}{}", cmd, column - 2, why);
  }
  return out;
}

// "Org (email)" with the part in brackets muted.
std::string orgAndEmail(const config::Account& a) {
  // Both parts go through ui::Clean before rendering, so saved names and addresses reach the
  // terminal only in cleaned form.
  return ui::Clean(a.OrgName) + ui::Muted.Render(" (" + ui::Clean(a.Email) + ")");
}

base::Result<void> logoutAll(Context& ctx) {
  TRY(config::Config cfg, config::Load(ctx.env));
  std::vector<std::string> ids;
  // The id list is rebuilt inside the callback, so it names exactly the accounts that the stored
  // update cleared, even if the callback runs more than once.
  TRYV(cfg.Update([&ids](config::Config& c) {
    ids.clear();
    for (const auto& a : c.Accounts) ids.push_back(a.ID());
    c.Clear();
  }));
  // The count comes from the ids taken inside the update, not from cfg, which is already empty at
  // this point.
  const size_t count = ids.size();
  // Both warnings are given after the save, so they describe the file as it was written.
  warnUnlockedSave(ctx, cfg);
  warnTokensLeft(ctx, cfg);
  if (ctx.flags.json) {
    // The JSON names each id that was forgotten, under "signedOut".
    return printJSONWith(ctx, [&ids](base::json::Writer& w) {
      w.StartObject().Key("signedOut").StartArray();
      for (const auto& id : ids) w.String(id);
      w.EndArray().EndObject();
    });
  }
  say(ctx, {ui::Success(fmt::format("Signed out of {} account(s) on this computer.", count))});
  return {};
}

}  // namespace

// Copies only the descriptive fields of each account, in the same order, leaving the token out;
// the expiry is turned into RFC 3339 text.
std::vector<RedactedAccount> redacted(const std::vector<config::Account>& accounts) {
  std::vector<RedactedAccount> out;
  out.reserve(accounts.size());
  for (const auto& a : accounts) {
    out.push_back({.id = a.ID(),
                   .email = a.Email,
                   .organization = a.OrgName,
                   .role = a.Role,
                   .plan = a.Plan,
                   .server = a.Server,
                   .expiresAt = a.ExpiresAt.RFC3339()});
  }
  return out;
}

void Encode(base::json::Writer& w, const RedactedAccount& a) {
  // Members are written in alphabetical order of their keys.
  w.StartObject()
      .Member("email", a.email)
      .Member("expiresAt", a.expiresAt)
      .Member("id", a.id)
      .Member("organization", a.organization)
      .Member("plan", a.plan)
      .Member("role", a.role)
      .Member("server", a.server)
      .EndObject();
}

void Encode(base::json::Writer& w, const std::vector<RedactedAccount>& list) {
  w.StartArray();
  for (const auto& a : list) Encode(w, a);
  w.EndArray();
}

base::Result<void> runLogout(const LogoutOptions& opts, const Args& args, Context& ctx) {
  // --all clears every account and skips the lookup below.
  if (opts.all) return logoutAll(ctx);
  TRY(config::Config cfg, config::Load(ctx.env));
  const config::Account* found = nullptr;
  // The account is chosen in this order: the argument, then --server (narrowed by --account), then
  // --account alone, then the active account.
  if (!args.empty()) {
    TRY(found, core::findAccount(cfg, args[0]));
  } else if (!ctx.flags.server.empty()) {
    TRY(found, core::chooseAccount(cfg, ctx.flags.account, ctx.flags.server));
  } else if (!ctx.flags.account.empty()) {
    TRY(found, core::findAccount(cfg, ctx.flags.account));
  } else {
    found = cfg.Active();
  }
  // When no account matches, JSON output still has its usual shape: an empty "signedOut" array.
  if (found == nullptr) {
    if (ctx.flags.json) {
      return printJSONWith(ctx, [](base::json::Writer& w) {
        w.StartObject().Key("signedOut").StartArray().EndArray().EndObject();
      });
    }
    say(ctx, {ui::Info("You're not signed in.")});
    return {};
  }
  // A copy is taken because the update removes the entry that found points into.
  const config::Account gone = *found;
  // Worked out before the removal, because afterwards the current id may point elsewhere.
  const bool wasCurrent = gone.ID() == cfg.Current;
  TRYV(cfg.Update([&gone](config::Config& c) { c.Remove(gone.ID()); }));
  warnUnlockedSave(ctx, cfg);
  warnTokensLeft(ctx, cfg);
  if (ctx.flags.json) {
    // After the removal, cfg.Active() gives the account that is now in use, if any; the "current"
    // member is an empty string when none is left.
    const config::Account* now = cfg.Active();
    return printJSONWith(ctx, [&](base::json::Writer& w) {
      w.StartObject().Key("signedOut").StartArray().String(gone.ID()).EndArray();
      w.Member("current", now != nullptr ? now->ID() : std::string());
      w.EndObject();
    });
  }
  std::vector<std::string> lines{ui::Success("Signed out of " + orgAndEmail(gone))};
  // A new account is announced only when the removed one was the current one; otherwise the
  // current account has not changed.
  if (wasCurrent) {
    if (const config::Account* now = cfg.Active(); now != nullptr) {
      lines.push_back(ui::Info("Now using " + orgAndEmail(*now)));
    }
  }
  say(ctx, lines);
  return {};
}

// Needs a signed-in session and asks the server for the profile; JSON output is the server's
// answer as it stands, printed before anything is saved.
base::Result<void> runWhoami(const Args&, Context& ctx) {
  TRY(core::Session s, signedIn(ctx));
  TRY(api::Me me, s.client->Me());
  if (ctx.flags.json) return printJSON(ctx, me);

  // The saved account is overlaid with the server's profile, so the card shows what the server
  // holds even when the save below does not happen.
  config::Account fresh = s.account();
  fresh.Email = me.Email;
  fresh.OrgID = me.TenantID;
  fresh.OrgName = me.TenantName;
  fresh.Role = me.Role;
  fresh.Plan = me.PlanName;
  // A session with no saved config reports the token as coming from TALLYBROOK_TOKEN.
  std::string place = "TALLYBROOK_TOKEN";
  if (s.cfg) place = std::string(s.cfg->TokenPlace(s.account()));
  if (s.cfg) {
    // Only the profile is refreshed: a sign-in that replaced the token meanwhile stays, and a
    // file the refresh leaves as it was is not written. A read-only command does not wait for
    // another process's change: the refresh waits for the next run then.
    const std::string id = s.account().ID();
    // The zero wait passed as the last argument is what lets this read-only command skip the save
    // when another process holds the file.
    auto saved = s.cfg->Update(
        [&](config::Config& c) {
          // Only the entry with the old id changes, and only its profile fields; the token and
          // expiry are left as they are.
          for (auto& a : c.Accounts) {
            if (a.ID() != id) continue;
            a.Email = fresh.Email;
            a.OrgID = fresh.OrgID;
            a.OrgName = fresh.OrgName;
            a.Role = fresh.Role;
            a.Plan = fresh.Plan;
          }
          // The id follows the e-mail address: keep the account current when that changed.
          if (c.Current == id) c.Current = fresh.ID();
        },
        std::chrono::milliseconds(0));
    // Best effort otherwise too: the card is right either way.
    if (saved) {
      warnUnlockedSave(ctx, *s.cfg);
      // The account is looked up under the new id, because the id can change when the e-mail
      // address changes.
      if (const config::Account* kept = s.cfg->Find(fresh.ID()); kept != nullptr) {
        place = std::string(s.cfg->TokenPlace(*kept));
      }
    }
  }

  std::vector<std::string> lines{accountCard(me.Owner, fresh, ctx.clock(), place)};
  // With more than one saved account, a hint points to the switch command.
  if (s.cfg && s.cfg->Accounts.size() > 1) {
    lines.push_back(
        ui::Muted.Render(fmt::format("  {} other saved account(s): ", s.cfg->Accounts.size() - 1)) +
        ui::Code.Render("tallybrook switch"));
  }
  say(ctx, lines);
  return {};
}

base::Result<void> runSwitch(const Args& args, Context& ctx) {
  TRY(config::Config cfg, config::Load(ctx.env));
  // An empty list is an error, even for --json.
  if (cfg.Accounts.empty()) return base::Error("no saved accounts yet. Run `tallybrook login`");
  // With an account named, --json switches as well and prints the account switched to.
  if (ctx.flags.json && args.empty()) {
    return printJSONWith(ctx, [&cfg](base::json::Writer& w) {
      w.StartObject();
      w.Key("accounts");
      Encode(w, redacted(cfg.Accounts));
      w.Member("current", cfg.Current);
      w.EndObject();
    });
  }

  const base::Time now = ctx.clock();
  std::string targetID;
  if (!args.empty()) {
    TRY(const config::Account* found, core::findAccount(cfg, args[0]));
    // A name that matches no account is an error, not a prompt.
    if (found == nullptr)
      return base::Error("no saved account matches " + base::QuoteInput(args[0]));
    targetID = found->ID();
  } else if (!interactive(ctx) || cfg.Accounts.size() < 2) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& a : cfg.Accounts) {
      // The first column marks the current account with a dot.
      rows.push_back({a.ID() == cfg.Current ? ui::Accent.Render(term::Symbols().dot) : " ",
                      ui::Clean(a.OrgName), ui::Clean(a.Email), ui::Clean(a.Role),
                      ui::Clean(config::Host(a.Server)), ui::Until(a.ExpiresAt, now)});
    }
    say(ctx, {ui::Table({"", "ORGANIZATION", "EMAIL", "ROLE", "SERVER", "SESSION"}, rows,
                        tableFit(ctx, {1, 4}))});
    return {};
  } else {
    std::vector<term::Option<std::string>> options;
    for (const auto& a : cfg.Accounts) {
      std::string label = ui::Clean(a.OrgName) + "  " +
                          ui::Muted.Render(ui::Clean(a.Email) + " " + term::Symbols().sep + " " +
                                           ui::Clean(config::Host(a.Server)));
      if (a.Expired(now)) label += "  " + ui::Bad.Render("expired");
      // The label is only for display; the option's value is the account id, and that is what the
      // form writes into targetID.
      options.push_back(term::NewOption(std::move(label), a.ID()));
    }
    // The form opens with the current account already selected.
    targetID = cfg.Current;
    TRYV(runForm(ctx, {term::Group({term::NewSelect<std::string>()
                                        ->Title("Switch to")
                                        ->Options(std::move(options))
                                        ->Value(&targetID)})}));
  }

  // The chosen id is looked up again; an id that matches no saved account is reported as an error.
  const config::Account* target = nullptr;
  for (const auto& a : cfg.Accounts) {
    if (a.ID() == targetID) {
      target = &a;
      break;
    }
  }
  if (target == nullptr) return base::Error("no saved account matches " + base::Quote(targetID));
  // A copy is taken because the update can change cfg.Accounts, which target points into.
  const config::Account chosen = *target;
  TRYV(cfg.Update([&chosen](config::Config& c) {
    // Unless another process signed out of it meanwhile.
    if (c.Find(chosen.ID()) != nullptr) c.Current = chosen.ID();
  }));
  warnUnlockedSave(ctx, cfg);
  // The active account is read again after the save; if it is not the chosen one, because another
  // process removed it meanwhile, the switch counts as failed.
  target = cfg.Active();
  if (target == nullptr || target->ID() != chosen.ID()) {
    return base::Error("no saved account matches " + base::Quote(chosen.ID()));
  }
  if (ctx.flags.json) {
    // JSON output is the single account switched to, as one object rather than an array.
    const auto records = redacted({*target});
    return printJSONWith(ctx, [&records](base::json::Writer& w) { Encode(w, records.front()); });
  }
  std::vector<std::string> lines{
      ui::Success("Now using " + ui::Title.Render(ui::Clean(target->OrgName)) +
                  ui::Muted.Render(" (" + ui::Clean(target->Email) + " " + term::Symbols().sep +
                                   " " + ui::Clean(config::Host(target->Server)) + ")"))};
  // Switching still succeeds for an expired session; the user is only told to sign in again.
  if (target->Expired(now)) {
    lines.push_back(ui::Warn("That session expired. Run `tallybrook login` to sign in again."));
  }
  say(ctx, lines);
  return {};
}

base::Result<void> runOpen(const Args&, Context& ctx) {
  // The dashboard of the account --account names, else of the server --server names, else of
  // the current account. Opening it needs no session.
  std::string server = config::DefaultServer();
  if (!ctx.flags.account.empty()) {
    TRY(config::Config cfg, config::Load(ctx.env));
    TRY(const config::Account* found,
        core::chooseAccount(cfg, ctx.flags.account, ctx.flags.server));
    // chooseAccount, which also takes --server into account, picks the account whose server is
    // used.
    server = found->Server;
  } else if (!ctx.flags.server.empty()) {
    server = config::NormalizeServer(ctx.flags.server);
  } else if (auto cfg = config::Load(ctx.env); cfg) {
    if (const config::Account* current = cfg->Active(); current != nullptr) {
      server = current->Server;
    }
  }
  const std::string url = config::DashboardURL(server);
  // Failing to start a browser is not an error: the URL is printed so it can be opened by hand,
  // and JSON reports "opened" as false.
  const bool opened = openBrowser(ctx, url).ok();
  if (ctx.flags.json) {
    return printJSONWith(ctx, [&](base::json::Writer& w) {
      w.StartObject().Member("url", url).Member("opened", opened).EndObject();
    });
  }
  if (opened) {
    say(ctx, {ui::Success("Opened " + ui::Clean(url))});
  } else {
    say(ctx, {ui::Info("Open " + ui::Clean(url))});
  }
  return {};
}

void logoutCmd(Command& parent, Context& ctx) {
  // The options are shared between the flag bindings and the action, so the flags parsed into them
  // are what runLogout reads.
  auto opts = std::make_shared<LogoutOptions>();
  Command& cmd =
      parent.Add({.use = "logout [account]",
                  .shortHelp = "Sign out (forget the saved session on this computer)",
                  .example = examples(
                      37, {{"tallybrook logout", "sign out of the current account"},
                           {std::string("tallybrook logout ") + kExampleEmail,
                            "sign out of a specific saved account"},
                           {"tallybrook logout --all", "sign out everywhere on this computer"}}),
                  .group = "account",
                  .maxArgs = 1},
                 [opts, &ctx](const Args& args) { return runLogout(*opts, args, ctx); });
  // Bound to opts->all, which sends runLogout to logoutAll.
  cmd.SwitchFlag("--all", opts->all, "sign out of every saved account");
}

void whoamiCmd(Command& parent, Context& ctx) {
  parent.Add({.use = "whoami",
              .aliases = {"status"},
              .shortHelp = "Show who you're signed in as",
              .group = "account"},
             [&ctx](const Args& args) { return runWhoami(args, ctx); });
}

void switchCmd(Command& parent, Context& ctx) {
  parent.Add(
      {.use = "switch [account]",
       .aliases = {"accounts"},
       .shortHelp = "List your saved accounts and switch between them",
       .example = examples(36, {{"tallybrook switch", "pick from a list"},
                                {"tallybrook switch \"Acme Tools\"", "by organization name"},
                                {std::string("tallybrook switch ") + kExampleEmail, "by email"}}),
       .group = "account",
       .maxArgs = 1},
      [&ctx](const Args& args) { return runSwitch(args, ctx); });
}

void openCmd(Command& parent, Context& ctx) {
  parent.Add(
      {.use = "open", .shortHelp = "Open the web dashboard in your browser", .group = "account"},
      [&ctx](const Args& args) { return runOpen(args, ctx); });
}

}  // namespace tallybrook::commands

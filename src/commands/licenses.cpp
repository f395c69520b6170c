/*
 * Implements the licenses commands. Listing streams licences from client.EachLicense, filtered by
 * product, status and a folded search, either straight into JSON or into table rows whose product
 * and policy names are looked up once the list is complete. Issue, show and the state-change
 * actions resolve their licence or policy through the find helpers, hand --from-file runs to the
 * bulk code, and print JSON or terminal text; failed name or detail lookups are collected in
 * Missing and reported instead of failing the command. licensesCmd registers every subcommand,
 * each with its options in a shared object its flags fill.
 */
#include "commands/licenses.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "api/client.h"
#include "api/records.h"
#include "base/quote.h"
#include "commands/bulk.h"
#include "commands/find.h"
#include "commands/license_action.h"
#include "commands/machines.h"
#include "commands/missing.h"
#include "commands/output.h"
#include "commands/prompt.h"
#include "commands/session.h"
#include "core/cells.h"
#include "core/license_actions.h"
#include "core/match.h"
#include "core/names.h"
#include "core/statuses.h"
#include "term/form.h"
#include "term/symbols.h"
#include "term/text.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace tallybrook::commands {

// Filters of the list: status must be empty or a known licence status, and product is resolved to
// an id before any licence is fetched.
struct LicenseListOptions {
  std::string product;
  std::string status;
  std::string search;
  bool reveal = false;
};

// runIssue takes these by value, so the form can fill email and name in its own copy.
struct IssueOptions {
  std::string policy;
  std::string product;
  std::string email;
  std::string name;
  bool reveal = false;
  std::string fromFile;
  bool dryRun = false;
};

struct ShowOptions {
  bool reveal = false;
  bool copy = false;
};

// yes skips confirmation; for one licence it is refused unless the action's rule asks.
struct ActionOptions {
  bool yes = false;
  std::string fromFile;
};

namespace {

constexpr const char* kClipboardNote = "The full key is on your clipboard.";

// A table indented by two spaces on every line, for the sections under a card.
std::string indented(const std::string& table) {
  // Each newline is followed by two spaces, so a table ending in a newline ends with two trailing
  // spaces.
  std::string out = "  ";
  out.reserve(table.size() + 64);
  for (char c : table) {
    out.push_back(c);
    if (c == '\n') out += "  ";
  }
  return out;
}

// What `licenses show` is told to find one licence by: its id, which no other licence
// shares (a key's first group is shared by many once there are thousands), or the key's
// first group for an id of another shape.
std::string showReference(const api::License& l) {
  // For a key "K7Q2-XXXX-XXXX-XXXX" this gives "K7Q2"; a key without a dash is used whole, since
  // find returns npos and substr then takes everything.
  if (core::isLicenseID(l.ID)) return l.ID;
  return ui::Clean(l.Key.substr(0, l.Key.find('-')));
}

// The full key onto the clipboard, and the lines that say whether it got there (and, when it
// did not and is not on the screen either, how to see it).
std::vector<std::string> copyKey(Context& ctx, const api::License& l, bool revealed) {
  // The warning shows whenever the copy fails; the hint is added only when the key is masked on
  // screen.
  if (copyText(ctx, l.Key)) return {ui::Info(kClipboardNote)};
  std::vector<std::string> lines{ui::Warn(std::string(kNothingCopied) + ".")};
  if (!revealed) {
    lines.push_back(
        ui::Hint("See the key:", "tallybrook licenses show " + showReference(l) + " --reveal"));
  }
  return lines;
}

// The search of the list: a folded needle found in the key, customer e-mail or name; an empty
// one matches every licence.
bool matchesSearch(const std::string& needle, const api::License& l) {
  // The caller must fold the needle first, as listLicenses does once; the fields are joined with
  // spaces, so a needle can run from the end of one into the next.
  if (needle.empty()) return true;
  const std::string hay = term::FoldCase(l.Key + " " + l.CustomerEmail + " " + l.CustomerName);
  return hay.find(needle) != std::string::npos;
}

base::Result<void> listLicenses(Context& ctx, const LicenseListOptions& opts) {
  // A word the service does not know would only filter every licence out.
  if (!opts.status.empty() && !core::IsLicenseStatus(opts.status)) {
    return base::Error(fmt::format("--status must be {} (got {})", core::LicenseStatusList(),
                                   base::QuoteInput(opts.status)));
  }
  TRY(auto s, signedIn(ctx));
  const api::Client& client = *s.client;
  std::string productId;
  // A product reference that does not resolve fails the command before any licence is fetched.
  if (!opts.product.empty()) {
    TRY(auto product, findProduct(ctx, client, opts.product));
    productId = product.ID;
  }
  const std::string needle = term::FoldCase(opts.search);
  // The search filter applies here too and no names are fetched; with no match the output is an
  // empty array, not the "No licenses found" message.
  if (ctx.flags.json) {
    // A long list is written out as it arrives, and only shown once it has arrived whole.
    return printHeldJSON(ctx, [&](base::json::Writer& w) -> base::Result<void> {
      w.StartArray();
      TRYV(client.EachLicense(productId, opts.status, [&](const api::License& l) {
        if (matchesSearch(needle, l)) api::Encode(w, l);
        return true;
      }));
      w.EndArray();
      return {};
    });
  }
  // Each licence becomes its row as it arrives, so only the rows are held. The names are
  // asked for once the list is in: until then a row holds where its product and policy ids are
  // in the short list of the ids seen.
  std::vector<std::vector<std::string>> rows;
  // namedBy[i] holds the places in ids of row i's product and policy ids; both kinds share one
  // list.
  std::vector<std::pair<uint32_t, uint32_t>> namedBy;
  std::vector<std::string> ids;
  std::unordered_map<std::string, uint32_t> idAt;
  // place returns an id's index, adding it on first sight. Example: rows with products P1, P1, P2
  // and policy Q1 each give ids P1, Q1, P2 and namedBy (0,1), (0,1), (2,1).
  auto place = [&ids, &idAt](const std::string& id) {
    auto [it, added] = idAt.try_emplace(id, static_cast<uint32_t>(ids.size()));
    if (added) ids.push_back(id);
    return it->second;
  };
  TRYV(client.EachLicense(productId, opts.status, [&](const api::License& l) {
    if (!matchesSearch(needle, l)) return true;
    rows.push_back({core::keyCell(l.Key, opts.reveal),
                    core::customerCell(l.CustomerName, l.CustomerEmail), "", ui::Status(l.Status),
                    ui::Date(l.ExpiresAt)});
    namedBy.emplace_back(place(l.ProductID), place(l.PolicyID));
    return true;
  }));
  // The same message appears whether nothing exists or the filters excluded everything.
  if (rows.empty()) {
    say(ctx, core::nothingYet("No licenses found.", "Issue one:", "tallybrook licenses issue"));
    return {};
  }
  // A failed name fetch is recorded in Missing and an empty table stands in, so the list still
  // prints.
  Missing missing;
  const core::NameTable products =
      missing.Or(core::fetchProductNames(client), "product names", core::NameTable{});
  const core::NameTable policies =
      missing.Or(core::fetchPolicyNames(client), "policy names", core::NameTable{});
  // The third cell, left empty when each row was built, is filled from the two name tables.
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i][2] = core::productPolicyCell(core::nameOf(products, ids[namedBy[i].first]),
                                         core::nameOf(policies, ids[namedBy[i].second]));
  }
  // count is taken before rows is released, for the note below.
  const size_t count = rows.size();
  std::vector<std::string> lines{ui::Table(
      {"KEY", "CUSTOMER", "PRODUCT " + term::Symbols().chevron + " POLICY", "STATUS", "EXPIRES"},
      rows, tableFit(ctx, {1, 2}))};
  std::vector<std::vector<std::string>>().swap(rows);  // the text holds them now
  if (!opts.reveal) {
    lines.push_back(ui::Muted.Render(fmt::format(
        "  {} license(s). Keys are masked; add --reveal to show them, or `tallybrook licenses "
        "show KEY`.",
        count)));
  }
  missing.Report(ctx);
  say(ctx, lines);
  return {};
}

base::Result<void> runIssue(Context& ctx, IssueOptions opts) {
  // A file run goes to the bulk code, with product and policy as defaults for rows that omit them;
  // email and name come only from the file, so passing them is an error.
  if (!opts.fromFile.empty()) {
    if (!opts.email.empty() || !opts.name.empty()) {
      return base::Error(
          "--from-file takes the emails and names from the file: leave out "
          "--email and --name");
    }
    return runBulkIssue(ctx, {.file = opts.fromFile,
                              .product = opts.product,
                              .policy = opts.policy,
                              .dryRun = opts.dryRun,
                              .reveal = opts.reveal});
  }
  // --dry-run only applies to a file's rows, so with one licence it is refused before signing in.
  if (opts.dryRun) return base::Error("--dry-run checks the rows of --from-file");
  TRY(auto s, signedIn(ctx));
  const api::Client& client = *s.client;
  // The policy is resolved first, narrowed by --product, so a bad policy fails before the email is
  // looked at.
  TRY(auto policy, findPolicy(ctx, client, opts.policy, opts.product));
  // The form appears only when --email is missing, and then also asks for the optional name; a
  // script must pass --email, while --name stays optional.
  if (opts.email.empty()) {
    if (!interactive(ctx)) return base::Error("--email is required when not running in a terminal");
    auto email = term::NewInput()
                     ->Title("Customer email")
                     ->Placeholder("jane@example.com")
                     ->Validate(emailAddress("Email"))
                     ->Value(&opts.email);
    auto name =
        term::NewInput()->Title("Customer name")->Description("Optional")->Value(&opts.name);
    TRYV(runForm(ctx, {term::Group({email, name})}));
  }
  // Email and name are both trimmed; JSON prints the reply whole before any names are fetched.
  TRY(auto license, client.IssueLicense(policy.ID, base::Trim(opts.email), base::Trim(opts.name)));
  if (ctx.flags.json) return printJSON(ctx, license);

  Missing missing;
  const core::NameTable products =
      missing.Or(core::fetchProductNames(client), "product names", core::NameTable{});
  std::vector<std::string> lines{
      ui::Success("Issued a " + ui::Title.Render(ui::Clean(policy.Name)) + " license to " +
                  ui::Clean(license.CustomerEmail)),
      ui::Card("", {{"Key", core::keyCell(license.Key, opts.reveal)},
                    {"Product", core::productPolicyCell(core::nameOf(products, license.ProductID),
                                                        policy.Name)},
                    {"Terms", ui::PolicyText(policy.Type, policy.MaxMachines, policy.DurationDays)},
                    {"Expires", ui::Date(license.ExpiresAt)}})};
  // In a terminal the key goes to the clipboard; elsewhere a masked key gets a hint naming the
  // command that reveals it.
  if (interactive(ctx)) {
    for (auto& line : copyKey(ctx, license, opts.reveal)) lines.push_back(std::move(line));
  } else if (!opts.reveal) {
    lines.push_back(ui::Hint("Show the full key:",
                             "tallybrook licenses show " + showReference(license) + " --reveal"));
  }
  missing.Report(ctx);
  say(ctx, lines);
  return {};
}

base::Result<void> runShow(Context& ctx, const ShowOptions& opts, const Args& args) {
  TRY(auto s, signedIn(ctx));
  const api::Client& client = *s.client;
  // An empty allowed list lets a licence in any status be shown.
  TRY(auto license, findLicense(ctx, client, args.empty() ? "" : args[0], {}));
  // Machines and checks are fetched before the mode is chosen; a failure of either is noted in
  // Missing and shows as null in JSON, and in text as an unknown Machines cell or a missing table,
  // while the command still succeeds.
  const auto machines = client.Machines(license.ID);
  const auto checks = client.ValidationLog(license.ID);
  Missing missing;
  if (!machines) missing.Note("machines", machines.error());
  if (!checks) missing.Note("recent checks", checks.error());

  if (ctx.flags.json) {
    missing.Report(ctx);
    return printJSONWith(ctx, [&](base::json::Writer& w) {
      w.StartObject();
      w.Key("license");
      api::Encode(w, license);
      w.Key("machines");
      if (machines) {
        api::Encode(w, *machines);
      } else {
        w.Null();
      }
      w.Key("validations");
      if (checks) {
        api::Encode(w, *checks);
      } else {
        w.Null();
      }
      w.EndObject();
    });
  }

  const core::NameTable products =
      missing.Or(core::fetchProductNames(client), "product names", core::NameTable{});
  const core::NameTable policies =
      missing.Or(core::fetchPolicyNames(client), "policy names", core::NameTable{});
  missing.Report(ctx);
  // Static empty lists give the references below something to bind to when a fetch failed, so
  // those tables are simply skipped.
  static const std::vector<api::Machine> kNoMachines;
  static const std::vector<api::ValidationEntry> kNoChecks;
  const auto& machineList = machines ? *machines : kNoMachines;
  const auto& checkList = checks ? *checks : kNoChecks;
  const auto active = std::count_if(machineList.begin(), machineList.end(),
                                    [](const api::Machine& m) { return m.Active; });
  say(ctx,
      {ui::Card("", {{"Key", core::keyCell(license.Key, opts.reveal)},
                     {"Status", ui::Status(license.Status)},
                     {"Customer", core::customerCell(license.CustomerName, license.CustomerEmail)},
                     {"Product", core::productPolicyCell(core::nameOf(products, license.ProductID),
                                                         core::nameOf(policies, license.PolicyID))},
                     {"Machines", machines ? fmt::format("{} active", active) : unknownCell()},
                     {"Expires", ui::Date(license.ExpiresAt)},
                     {"Issued", ui::Date(license.CreatedAt)},
                     {"ID", ui::Muted.Render(ui::Clean(license.ID))}})});

  const base::Time now = ctx.clock();
  if (!machineList.empty()) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(machineList.size());
    for (const auto& m : machineList) {
      rows.push_back({core::fingerprintCell(m.Fingerprint), ui::Clean(m.Hostname),
                      ui::Status(m.Active ? "ACTIVE" : "DEACTIVATED"), ui::Ago(m.LastSeenAt, now)});
    }
    say(ctx, {"", ui::Title.Render("  Machines"),
              indented(ui::Table({"FINGERPRINT", "HOST", "STATUS", "LAST SEEN"}, rows,
                                 tableFit(ctx, {1, 0}, 2)))});
  }
  if (!checkList.empty()) {
    std::vector<std::vector<std::string>> rows;
    // At most the first eight entries, in the order the service returned them, are shown.
    const size_t shown = std::min<size_t>(checkList.size(), 8);
    for (size_t i = 0; i < shown; ++i) {
      const auto& e = checkList[i];
      const std::string code = ui::Clean(e.Code);
      // Only the code VALID gets the good colour; every other result code is shown as bad.
      rows.push_back({e.Code == "VALID" ? ui::Good.Render(code) : ui::Bad.Render(code),
                      core::fingerprintCell(e.Fingerprint), ui::Ago(e.At, now)});
    }
    say(ctx, {"", ui::Title.Render("  Recent checks"),
              indented(ui::Table({"RESULT", "MACHINE", "WHEN"}, rows))});
  }
  // --copy runs after everything is printed; the reveal hint appears only when the key was shown
  // masked.
  if (opts.copy) say(ctx, copyKey(ctx, license, opts.reveal));
  return {};
}

base::Result<void> runAction(Context& ctx, const LicenseAction& action, const ActionOptions& opts,
                             const Args& args) {
  // A file run sends every licence through the bulk code, which confirms unless --yes is given; a
  // licence argument alongside it is refused.
  if (!opts.fromFile.empty()) {
    if (!args.empty()) {
      return base::Error("--from-file takes the licenses from the file: leave out the argument");
    }
    return runBulkAction(ctx, action, opts.fromFile, opts.yes);
  }
  // For a rule that never asks about one licence, --yes has nothing to skip and is refused instead
  // of ignored.
  if (opts.yes && !action.rule.asks) {
    return base::Error(fmt::format("{} asks nothing for one license: --yes goes with --from-file",
                                   action.rule.name));
  }
  TRY(auto s, signedIn(ctx));
  const api::Client& client = *s.client;
  const core::LicenseAction& rule = action.rule;
  // rule.from only narrows the picker's choices; a typed reference can name a licence in any
  // status, which Allows then checks.
  TRY(auto license, findLicense(ctx, client, args.empty() ? "" : args[0], rule.from));
  if (!core::Allows(rule, license.Status)) return NotAllowed(action, license);
  if (rule.asks) {
    TRYV(confirm(ctx, opts.yes,
                 fmt::format("{} {} ({})?", ui::titleCase(rule.name), ui::Mask(license.Key),
                             ui::Clean(license.CustomerEmail)),
                 action.question));
  }
  // The action is sent by its rule name; the reply's key is printed masked, since these commands
  // take no --reveal.
  TRY(auto updated, client.LicenseAction(license.ID, rule.name));
  if (ctx.flags.json) return printJSON(ctx, updated);
  say(ctx, {ui::Success(fmt::format("{} is now {}", core::keyCell(updated.Key, false),
                                    ui::Status(updated.Status)))});
  return {};
}

// Each flag writes into a field of opts, so opts must outlive the command; the callers pass a
// shared object.
void addListFlags(Command& cmd, LicenseListOptions& opts) {
  cmd.TextFlag("--product", opts.product, "only this product (name, code or id)");
  cmd.TextFlag("--status", opts.status, core::LicenseStatusList());
  cmd.TextFlag("-s,--search", opts.search, "filter by key, customer email or name");
  cmd.SwitchFlag("--reveal", opts.reveal, "show full license keys");
}

void issueCmd(Command& licenses, Context& ctx) {
  // The handler's copy of the pointer keeps the options alive after issueCmd returns, and each run
  // gets its own copy of their values.
  auto opts = std::make_shared<IssueOptions>();
  Command& cmd = licenses.Add(
      {.use = "issue",
       .shortHelp = "Issue a license to a customer",
       .longHelp = "Issues one license, or with --from-file one per row of a CSV file with a "
                   "header (email, and optionally name, product and policy) or of JSON lines "
                   "with the same keys. --product and --policy supply what the rows leave out. "
                   "Rows are sent four at a time and reported in the file's order; a row that "
                   "fails is reported with its line number and the rest go on.",
       .example = "  tallybrook licenses issue                                   (asks)\n"
                  "  tallybrook licenses issue --policy Pro --product \"Acme Editor\" "
                  "--email jane@example.com --name \"Jane Doe\"\n"
                  "  tallybrook licenses issue --from-file customers.csv --policy Pro --dry-run\n"
                  "  tallybrook licenses issue --from-file customers.jsonl --json"},
      [&ctx, opts](const Args&) { return runIssue(ctx, *opts); });
  cmd.TextFlag("--policy", opts->policy, "policy name or id");
  cmd.TextFlag("--product", opts->product, "product name, code or id (to pick the right policy)");
  cmd.TextFlag("--email", opts->email, "customer email");
  cmd.TextFlag("--name", opts->name, "customer name");
  cmd.SwitchFlag("--reveal", opts->reveal, "print the full key");
  cmd.TextFlag("--from-file", opts->fromFile,
               "issue one license per row of a CSV or JSON lines file (- for standard input)");
  cmd.SwitchFlag("--dry-run", opts->dryRun, "with --from-file: check every row, send nothing");
}

void showCmd(Command& licenses, Context& ctx) {
  auto opts = std::make_shared<ShowOptions>();
  Command& cmd = licenses.Add({.use = "show [license]",
                               .aliases = {"get", "info"},
                               .shortHelp = "Show a license with its machines and recent checks",
                               .maxArgs = 1},
                              [&ctx, opts](const Args& args) { return runShow(ctx, *opts, args); });
  cmd.SwitchFlag("--reveal", opts->reveal, "show the full key");
  cmd.SwitchFlag("--copy", opts->copy, "copy the full key to the clipboard");
}

void licenseActionCmd(Command& licenses, Context& ctx, LicenseAction action) {
  auto opts = std::make_shared<ActionOptions>();
  // The action is kept const in a shared object the handler holds; the example reads
  // rule.from.front(), so each rule needs at least one from status.
  auto row = std::make_shared<const LicenseAction>(std::move(action));
  Command& cmd = licenses.Add(
      {.use = row->rule.name + " [license]",
       .shortHelp = row->shortHelp,
       .example = fmt::format("  tallybrook licenses {0} K7Q2\n"
                              "  tallybrook licenses {0} --from-file keys.txt       (asks once)\n"
                              "  tallybrook licenses --status {1} --jq '.[].key' | "
                              "tallybrook licenses {0} --from-file - --yes",
                              row->rule.name, base::ToLower(row->rule.from.front())),
       .maxArgs = 1},
      [&ctx, opts, row](const Args& args) { return runAction(ctx, *row, *opts, args); });
  // A change to many licences from a file is always confirmed, even where one is not.
  cmd.SwitchFlag("-y,--yes", opts->yes,
                 row->rule.asks ? "don't ask for confirmation"
                                : "with --from-file: don't ask for confirmation");
  cmd.TextFlag("--from-file", opts->fromFile,
               "one license per line of a file (key, prefix, email or id; - for standard input)");
}

}  // namespace

void licensesCmd(Command& parent, Context& ctx) {
  auto opts = std::make_shared<LicenseListOptions>();
  // The group itself lists licences, so "licenses" alone and "licenses list" run one handler over
  // one options object.
  auto list = [&ctx, opts](const Args&) { return listLicenses(ctx, *opts); };
  Command& licenses = parent.Add(
      {.use = "licenses",
       .aliases = {"license", "lic"},
       .shortHelp = "List, issue, revoke and inspect licenses",
       .longHelp = "License keys are masked (K7Q2-XXXX-XXXX-XXXX) unless you pass --reveal. "
                   "Anywhere a license is expected you can give its key, the start of its key, "
                   "its id or the customer's email.",
       .group = "manage"},
      list);
  addListFlags(licenses, *opts);
  // The same options behind both commands, so either spelling lands in the same place.
  Command& listCmd = licenses.Add({.use = "list", .shortHelp = "List licenses"}, list);
  addListFlags(listCmd, *opts);

  issueCmd(licenses, ctx);
  showCmd(licenses, ctx);
  // Each entry is copied into licenseActionCmd; Reinstate has no one-licence question, and that
  // text is used only when the rule asks.
  const LicenseAction actions[] = {
      {core::Revoke(), "Revoke a license (permanent; validation answers REVOKED within seconds)",
       "This is permanent. The customer's app is told REVOKED within seconds.",
       "This is permanent. Each customer's app is told REVOKED within seconds.", "revoked"},
      {core::Suspend(), "Suspend a license (reversible with reinstate)",
       "The customer's app is told SUSPENDED until you reinstate it.",
       "Each customer's app is told SUSPENDED until you reinstate the license.", "suspended"},
      {core::Reinstate(), "Reinstate a suspended license", "",
       "Each customer's app is told the license is valid again.", "reinstated"},
  };
  for (const auto& a : actions) licenseActionCmd(licenses, ctx, a);
  machinesCmds(licenses, ctx);
}

}  // namespace tallybrook::commands

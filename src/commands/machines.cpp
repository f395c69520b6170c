/*
 * Lists the machines a license is activated on, and frees one of them. Both commands first resolve
 * the license from the first argument through findLicense and then load its machines. Deactivation
 * then picks one machine, either through MatchMachines on the second argument or through an
 * interactive select of the active ones. It checks the role and asks for confirmation before
 * calling the service. machinesCmds registers both commands under licenses, and the deactivate
 * options object is shared between its flag and its handler.
 */
#include "commands/machines.h"

#include <fmt/format.h>

#include <memory>
#include <vector>

#include "api/client.h"
#include "base/quote.h"
#include "commands/find.h"
#include "commands/output.h"
#include "commands/prompt.h"
#include "commands/session.h"
#include "core/cells.h"
#include "core/license_actions.h"
#include "term/form.h"
#include "term/text.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace tallybrook::commands {

std::vector<const api::Machine*> MatchMachines(const std::vector<api::Machine>& machines,
                                               std::string_view reference) {
  const std::string_view ref = base::Trim(reference);
  std::vector<const api::Machine*> byHost, byPrefix;
  // A blank or all-space reference matches nothing, since an empty fingerprint prefix would
  // otherwise match every machine.
  if (ref.empty()) return {};
  for (const auto& m : machines) {
    // An exact id wins at once, even over host names already collected earlier in the loop.
    if (m.ID == ref) return {&m};
    if (!m.Hostname.empty() && term::EqualFold(m.Hostname, ref)) byHost.push_back(&m);
    // Fingerprint prefix in any case: with fingerprints 9F2CAB and 9f2c01, the reference 9f2c
    // collects both, and pickMachine then reports them as ambiguous.
    if (m.Fingerprint.size() >= ref.size() &&
        base::EqualFold(std::string_view(m.Fingerprint).substr(0, ref.size()), ref)) {
      byPrefix.push_back(&m);
    }
  }
  // Host name matches shadow fingerprint matches; the prefix matches, which may be none or
  // several, come back only when no host name matched.
  return byHost.empty() ? byPrefix : byHost;
}

namespace {

struct DeactivateOptions {
  bool yes = false;
};

std::string machineLabel(const api::Machine& m) {
  return core::machineLabel(m.Hostname, m.Fingerprint);
}

base::Result<void> runMachines(Context& ctx, const Args& args) {
  TRY(auto s, signedIn(ctx));
  const api::Client& client = *s.client;
  TRY(auto license, findLicense(ctx, client, args.empty() ? "" : args[0], {}));
  TRY(auto machines, client.Machines(license.ID));
  // JSON is printed before the empty check, so an empty list still goes out as JSON rather than as
  // the info line.
  if (ctx.flags.json) return printJSON(ctx, machines);
  if (machines.empty()) {
    say(ctx, {ui::Info("No machines are activated on " + ui::Mask(license.Key) + ".")});
    return {};
  }
  const base::Time now = ctx.clock();
  std::vector<std::vector<std::string>> rows;
  rows.reserve(machines.size());
  for (const auto& m : machines) {
    rows.push_back({ui::Muted.Render(ui::Clean(m.ID)), core::fingerprintCell(m.Fingerprint),
                    ui::Clean(m.Hostname), ui::Status(m.Active ? "ACTIVE" : "DEACTIVATED"),
                    ui::Ago(m.LastSeenAt, now)});
  }
  // Columns 1 and 2, fingerprint and host, are the ones cut to fit a narrow terminal.
  say(ctx, {ui::Table({"ID", "FINGERPRINT", "HOST", "STATUS", "LAST SEEN"}, rows,
                      tableFit(ctx, {1, 2}))});
  return {};
}

base::Result<api::Machine> pickMachine(Context& ctx, const std::vector<api::Machine>& machines,
                                       std::string_view reference) {
  // A typed reference searches every machine, active or not; runDeactivate then refuses an
  // inactive one with its own message.
  if (!base::Trim(reference).empty()) {
    const auto found = MatchMachines(machines, reference);
    if (found.empty()) {
      return base::Error(fmt::format(
          "no machine of this license matches {}. List them with `tallybrook licenses machines`",
          base::QuoteInput(base::Trim(reference))));
    }
    if (found.size() == 1) return *found.front();
    // Several matches are an error that lists each id with its label, so the user can retry with
    // the id.
    std::string names;
    for (const api::Machine* m : found) {
      names += (names.empty() ? "" : ", ") + m->ID + " (" + machineLabel(*m) + ")";
    }
    return base::Error(
        fmt::format("{} matches {} machines: {}; use more of the fingerprint, or "
                    "the machine id",
                    base::QuoteInput(base::Trim(reference)), found.size(), names));
  }
  // Without a reference, only active machines are offered; each option carries the machine's index
  // in machines, which the select writes back into chosen.
  std::vector<term::Option<size_t>> options;
  for (size_t i = 0; i < machines.size(); ++i) {
    if (!machines[i].Active) continue;
    options.push_back(
        term::NewOption(term::PadRight(machineLabel(machines[i]), 24) + "  " +
                            ui::Muted.Render(core::fingerprintCell(machines[i].Fingerprint)),
                        i));
  }
  // This error comes before the terminal check, so a script gets the same message as a terminal.
  if (options.empty()) return base::Error("this license has no active machines");
  if (!interactive(ctx)) {
    return base::Error("which machine? Pass its id, host name or fingerprint prefix");
  }
  // chosen starts at the first option's index so the select opens on a valid value.
  size_t chosen = options.front().value;
  TRYV(runForm(ctx, {term::Group({term::NewSelect<size_t>()
                                      ->Title("Deactivate which machine?")
                                      ->Options(std::move(options))
                                      ->Value(&chosen)})}));
  return machines[chosen];
}

base::Result<void> runDeactivate(Context& ctx, const DeactivateOptions& opts, const Args& args) {
  TRY(auto s, signedIn(ctx));
  const api::Client& client = *s.client;
  TRY(auto me, client.Me());
  // The role is checked before the license or machines are loaded, so a refused user causes no
  // further lookups.
  if (!me.Can("licenses.write")) {
    return base::Error(core::roleRefusal(me.Role, "deactivate machines"), 403);
  }
  TRY(auto license, findLicense(ctx, client, args.empty() ? "" : args[0], {}));
  TRY(auto machines, client.Machines(license.ID));
  TRY(auto machine, pickMachine(ctx, machines, args.size() > 1 ? args[1] : ""));
  const std::string label = machineLabel(machine);
  if (!machine.Active) return base::Error("the machine " + label + " is already deactivated");
  // Confirmation follows every other check, so the question is only asked about an active machine;
  // opts.yes carries the -y flag.
  TRYV(confirm(ctx, opts.yes, core::DeactivateQuestion(label), std::string(core::kDeactivateBody)));
  TRY(auto freed, client.DeactivateMachine(machine.ID));
  if (ctx.flags.json) return printJSON(ctx, freed);
  say(ctx, {ui::Success("Deactivated " + label + " on " + core::keyCell(license.Key, false))});
  return {};
}

}  // namespace

void machinesCmds(Command& licenses, Context& ctx) {
  licenses.Add({.use = "machines [license]",
                .shortHelp = "List the machines of a license",
                .example = "  tallybrook licenses machines K7Q2\n"
                           "  tallybrook licenses machines jane@example.com --jq '.[].hostname'",
                .maxArgs = 1},
               [&ctx](const Args& args) { return runMachines(ctx, args); });
  // The handler holds this shared_ptr, so the object the --yes flag writes into stays alive after
  // machinesCmds returns.
  auto opts = std::make_shared<DeactivateOptions>();
  Command& deactivate = licenses.Add(
      {.use = "deactivate [license] [machine]",
       .aliases = {"free"},
       .shortHelp = "Free a machine of a license (by id, host name or fingerprint prefix)",
       .example = "  tallybrook licenses deactivate K7Q2 build-server-3\n"
                  "  tallybrook licenses free K7Q2 9f2c --yes",
       .maxArgs = 2},
      [&ctx, opts](const Args& args) { return runDeactivate(ctx, *opts, args); });
  deactivate.SwitchFlag("-y,--yes", opts->yes, "don't ask for confirmation");
}

}  // namespace tallybrook::commands

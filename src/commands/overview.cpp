/*
 * Runs the overview and health commands. runOverview loads the signed-in user, then the service
 * health and, as the role allows, the licensing and validation numbers and the newest licenses.
 * Each load that fails is noted in a Missing and left empty, so the rest still prints. The same
 * optional values feed both the JSON object and the text view, which shows a title, a number card,
 * a services line and an indented table. runHealth prints the component table and then fails when
 * any component is not up.
 */
#include "commands/overview.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "api/client.h"
#include "base/quote.h"
#include "commands/missing.h"
#include "commands/output.h"
#include "commands/session.h"
#include "core/cells.h"
#include "core/overview.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace tallybrook::commands {
namespace {

// How many of the newest licenses the overview shows.
constexpr size_t kRecent = 6;

// The number right-aligned to width, then what it means.
std::string number(std::string digits, size_t width, const std::string& below) {
  // Left-pads so the numbers line up: the digits 42 at width 5 become three blanks and then 42.
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return ui::AccentBold.Render(digits) + "  " + ui::Muted.Render(below);
}

// The components that are not up, each as "name (status)".
std::vector<std::string> downNames(const std::vector<api::ComponentStatus>& components) {
  std::vector<std::string> down;
  for (const auto& c : components) {
    // The status is lowercased for the message: a component db with status DOWN becomes db (down).
    if (c.Status != "UP") down.push_back(c.Name + " (" + base::ToLower(c.Status) + ")");
  }
  return down;
}

// "● api  ● db   all systems normal", or how many are down.
std::string servicesLine(const std::vector<api::ComponentStatus>& components) {
  std::string line;
  for (const auto& c : components) {
    if (!line.empty()) line += "  ";
    line += (c.Status == "UP" ? ui::Good : ui::Bad).Render("●") + " " + ui::Clean(c.Name);
  }
  return line + "   " + core::servicesSummary(core::componentsDown(components));
}

template <class T>
void encodeOrNull(base::json::Writer& w, const std::optional<T>& v) {
  // Data the role may not read, or that failed to load, is written as null, so the object always
  // has all four keys.
  if (v) {
    api::Encode(w, *v);
  } else {
    w.Null();
  }
}

base::Result<void> runOverview(Context& ctx) {
  TRY(auto s, signedIn(ctx));
  const api::Client& client = *s.client;
  TRY(auto me, client.Me());
  Missing missing;
  std::optional<std::vector<api::ComponentStatus>> health;
  std::optional<api::LicensingStats> licensing;
  std::optional<api::ValidationStats> validation;
  std::optional<std::vector<api::License>> recent;
  // Moves a successful result into its optional; a failure is noted under what and leaves the
  // optional empty.
  auto keep = [&missing](auto loaded, const char* what, auto& into) {
    if (loaded) {
      into = std::move(*loaded);
    } else {
      missing.Note(what, loaded.error());
    }
  };
  keep(client.Health(), "services", health);
  // Numbers the role may not read are neither requested nor reported as missing; they simply stay
  // empty.
  if (me.Can("analytics.read")) {
    keep(client.LicensingStats(), "license numbers", licensing);
    keep(client.ValidationStats(), "check numbers", validation);
  }
  if (me.Can("licenses.read")) {
    std::vector<api::License> first;
    // The list comes newest first: the rest of it is not read.
    auto listed = client.EachLicense("", "", [&first](api::License& l) {
      first.push_back(std::move(l));
      // The callback keeps going while fewer than kRecent licenses are held; the push of the sixth
      // returns false.
      return first.size() < kRecent;
    });
    if (listed) {
      recent = std::move(first);
    } else {
      missing.Note("recent licenses", listed.error());
    }
  }
  // The warning goes to standard error before anything is printed, for JSON and text alike.
  missing.Report(ctx);
  if (ctx.flags.json) {
    return printJSONWith(ctx, [&](base::json::Writer& w) {
      w.StartObject();
      w.Key("licensing");
      encodeOrNull(w, licensing);
      w.Key("validation");
      encodeOrNull(w, validation);
      w.Key("health");
      encodeOrNull(w, health);
      w.Key("recent");
      encodeOrNull(w, recent);
      w.EndObject();
    });
  }

  std::vector<std::string> lines{ui::Title.Render(ui::Clean(me.TenantName)) +
                                 ui::Muted.Render("  " + ui::Clean(me.PlanName) + " plan")};
  // The card needs both sets of numbers; if either is missing, the card is left out rather than
  // shown in part.
  if (licensing && validation) {
    const auto numbers = core::overviewNumbers(*licensing, *validation);
    size_t w = 0;
    // w is the widest value, so every number is padded to the same width.
    for (const auto& n : numbers) w = std::max(w, n.value.size());
    std::vector<ui::Pair> pairs;
    for (const auto& n : numbers) pairs.push_back({n.label, number(n.value, w, n.below)});
    lines.push_back(ui::Card("", pairs));
  }
  // An empty components list gets no services line at all.
  if (health && !health->empty()) {
    lines.push_back("");
    lines.push_back(ui::Title.Render("Services") + "  " + servicesLine(*health));
  }
  if (recent) {
    lines.push_back("");
    lines.push_back(ui::Title.Render("Recently issued"));
    if (recent->empty()) {
      lines.push_back(ui::Muted.Render("  No licenses yet. Issue one: tallybrook licenses issue"));
    } else {
      const base::Time now = ctx.clock();
      std::vector<std::vector<std::string>> rows;
      for (const auto& l : *recent) {
        rows.push_back({core::keyCell(l.Key, false), ui::Clean(l.CustomerEmail),
                        ui::Status(l.Status), ui::Ago(l.CreatedAt, now)});
      }
      std::string table =
          ui::Table({"KEY", "CUSTOMER", "STATUS", "ISSUED"}, rows, tableFit(ctx, {1}, 2));
      std::string indented = "  ";
      // Adds two blanks after every newline, so each row of the table is indented, not just the
      // first.
      for (char c : table) {
        indented += c;
        if (c == '\n') indented += "  ";
      }
      lines.push_back(indented);
    }
  }
  say(ctx, lines);
  return {};
}

base::Result<void> runHealth(Context& ctx) {
  TRY(auto s, signedIn(ctx));
  TRY(auto components, s.client->Health());
  const auto down = downNames(components);
  if (ctx.flags.json) {
    // TRYV returns a write failure before the down check is reached.
    TRYV(printJSON(ctx, components));
  } else if (components.empty()) {
    say(ctx, {ui::Info("The service lists no components.")});
  } else {
    std::vector<std::vector<std::string>> rows;
    for (const auto& c : components) {
      rows.push_back({ui::Clean(c.Name), ui::Status(c.Status), fmt::format("{} ms", c.LatencyMs)});
    }
    std::vector<std::string> lines{ui::Table({"COMPONENT", "STATUS", "LATENCY"}, rows)};
    if (down.empty()) lines.push_back(ui::Success("All systems normal"));
    say(ctx, lines);
  }
  // The table or JSON is already printed; a component that is not up still makes the command fail.
  if (down.empty()) return {};
  std::string names;
  for (const auto& n : down) names += (names.empty() ? "" : ", ") + n;
  // Example: with three components and db down, the message reads 1 of 3 components is not up: db
  // (down).
  return base::Error(fmt::format("{} of {} components {} not up: {}. License checks keep working",
                                 down.size(), components.size(), down.size() == 1 ? "is" : "are",
                                 names));
}

}  // namespace

void overviewCmd(Command& parent, Context& ctx) {
  parent.Add({.use = "overview",
              .shortHelp = "Show your organization's numbers, services and latest licenses",
              .longHelp = "Shows what the app's overview tab shows: the organization, its "
                          "products, licenses, machines and checks today, the state of the "
                          "service's components and the licenses issued last. --json prints one "
                          "object with the service's records: licensing, validation, health and "
                          "recent (null where your role may not read them).",
              .example = "  tallybrook overview\n"
                         "  tallybrook overview --jq .licensing.activeLicenses",
              .group = "manage",
              .maxArgs = 0},
             [&ctx](const Args&) { return runOverview(ctx); });
}

void healthCmd(Command& parent, Context& ctx) {
  parent.Add({.use = "health",
              .shortHelp = "Show the state of the service's components (exit 1 when one is down)",
              .longHelp = "Lists the service's components with their status and latency. The "
                          "exit status is 0 when every component is up and 1 otherwise, so a "
                          "monitor can call it.",
              .example = "  tallybrook health\n"
                         "  tallybrook health --jq '.[] | select(.status != \"UP\") | .name'",
              .group = "manage",
              .maxArgs = 0},
             [&ctx](const Args&) { return runHealth(ctx); });
}

}  // namespace tallybrook::commands

/*
 * Drives the overview tab: a greeting with the tenant and plan, the numbers, service health, quick
 * actions and the recently issued licences. load runs up to four requests side by side, chosen by
 * the session's permissions, and reports which parts failed. update merges each answer into data,
 * and a part that failed keeps its last good value. view stacks the sections and gives the recent
 * list the rows and columns left over. cursor_ indexes the quick actions the session may use, so
 * drawing and keys must both use visible().
 */
#include "tui/overview.h"

#include <algorithm>
#include <utility>

#include "api/client.h"
#include "base/together.h"
#include "core/overview.h"
#include "term/symbols.h"
#include "term/text.h"
#include "tui/actions.h"
#include "tui/bindings.h"
#include "tui/messages.h"
#include "tui/styles.h"
#include "tui/table.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace tallybrook::tui {

namespace {

// How many licences the recent list reads and keeps.
constexpr size_t kRecent = 6;
// Widths from which the numbers become tiles and the two lower blocks sit side by side.
constexpr int kTilesFrom = 100;
constexpr int kSideBySideFrom = 72;
// From this width the quick actions get kQuickActionsWidth instead of kNarrowQuickActionsWidth.
constexpr int kWideFrom = 96;  // from here the quick actions have more room and rows show keys
constexpr int kQuickActionsWidth = 36;
constexpr int kNarrowQuickActionsWidth = 30;

std::string tile(const std::string& title, const std::string& value, const std::string& subtitle) {
  return ui::Muted.Render(title) + "\n" + ui::AccentBold.Render(value) + "\n" +
         ui::Faint.Render(subtitle);
}

// Any status other than "UP" is drawn as down.
std::string statusDot(const std::string& status) {
  return (status == "UP" ? ui::Good : ui::Bad).Render(term::Symbols().dot);
}

// A static empty user lets the greeting draw before the user fetch answers.
const api::Me& userOf(const Session& s) {
  static const api::Me none;
  return s.me ? *s.me : none;
}

}  // namespace

// For example, 04:59 gives "Up late.", 05:00 "Good morning.", 12:00 "Good afternoon." and 18:00
// "Good evening.".
std::string greeting(const base::Time& now) {
  const int hour = now.Fields().hour;
  const char* text = hour < 5    ? "Up late."
                     : hour < 12 ? "Good morning."
                     : hour < 18 ? "Good afternoon."
                                 : "Good evening.";
  return ui::Title.Render(text);
}

Overview::Overview() {
  // Each entry holds a label, a key, a permission (empty: every session) and an action.
  actions = {
      {"Issue a license", "i", "licenses.write", [](const Session& s) { return issueLicense(s); }},
      {"New product", "", "products.write", [](const Session& s) { return createProduct(s); }},
      {"New API key", "", "api_keys.write", [](const Session& s) { return createAPIKey(s); }},
      {"Open the web dashboard", "b", "", [](const Session& s) { return openDashboard(s); }},
      {"Switch account or sign out", "", "",
       [](const Session&) { return now(GotoMsg{"account"}); }},
  };
}

PagePtr newOverview() { return std::make_unique<Overview>(); }

// Keeps the declared order and returns pointers into actions, which live as long as the tab.
std::vector<const QuickAction*> Overview::visible(const Session& s) const {
  std::vector<const QuickAction*> out;
  for (const auto& a : actions) {
    if (a.perm.empty() || s.can(a.perm)) out.push_back(&a);
  }
  return out;
}

const TabBindings<Overview>& Overview::bindings() {
  using O = Overview;
  using Key = const term::KeyMsg&;
  static const TabBindings<Overview> table = {
      {{{"up", "down"}, term::Symbols().up + term::Symbols().down, "choose"},
       nullptr,
       nullptr,
       [](O& tab, const Session& s, Key key) -> term::Cmd {
         // With no visible actions, last is -1 and "down" sets cursor_ to -1; enter's bounds check
         // then does nothing.
         const int last = static_cast<int>(tab.visible(s).size()) - 1;
         tab.cursor_ =
             key.name == "up" ? std::max(0, tab.cursor_ - 1) : std::min(last, tab.cursor_ + 1);
         return nullptr;
       }},
      {{{"enter"}, "enter", "go"},
       nullptr,
       nullptr,
       [](O& tab, const Session& s, Key) -> term::Cmd {
         const auto shown = tab.visible(s);
         // The session's permissions can shrink the list after the cursor moved, so the index is
         // checked again.
         if (tab.cursor_ < 0 || tab.cursor_ >= static_cast<int>(shown.size())) return nullptr;
         return shown[static_cast<size_t>(tab.cursor_)]->run(s);
       }},
      {{{"i"}, "i", "issue license"},
       nullptr,
       [](const O&, const Session& s) { return s.can("licenses.write"); },
       [](O&, const Session& s, Key) { return issueLicense(s); }},
      {{{"b"}, "b", "open in browser"},
       nullptr,
       nullptr,
       [](O&, const Session& s, Key) { return openDashboard(s); }},
  };
  return table;
}

std::vector<Hint> Overview::hints(const Session& s) const {
  return ShownHints(bindings(), *this, s);
}

term::Cmd Overview::load(const Session& s) {
  // The permissions are read when the command is built, not when it runs.
  return [client = s.client, stats = s.can("analytics.read"),
          licenses = s.can("licenses.read")]() -> term::Msg {
    OverviewLoaded msg;
    // Side by side: a server that does not answer costs one time limit, not one per request.
    // Each request fills its own members; the failures are counted once all are in.
    std::optional<base::Error> healthErr, lErr, vErr, listErr;
    std::optional<api::LicensingStats> l;
    std::optional<api::ValidationStats> v;
    std::vector<std::function<void()>> requests;
    // Health is always asked; the other requests depend on permissions.
    requests.push_back([&] {
      if (auto health = client->Health(); health) {
        msg.health = std::move(*health);
      } else {
        healthErr = health.error();
      }
    });
    if (stats) {
      requests.push_back([&] {
        if (auto r = client->LicensingStats()) {
          l = *r;
        } else {
          lErr = r.error();
        }
      });
      requests.push_back([&] {
        if (auto r = client->ValidationStats()) {
          v = *r;
        } else {
          vErr = r.error();
        }
      });
    }
    if (licenses) {
      requests.push_back([&] {
        // Only the first few are shown: the rest of the list is not read.
        std::vector<api::License> recent;
        // The callback returns false once kRecent licences are held, which stops the reading.
        auto read = client->EachLicense("", "", [&recent](api::License& l) {
          if (recent.size() < kRecent) recent.push_back(std::move(l));
          return recent.size() < kRecent;
        });
        if (read) {
          msg.recent = std::move(recent);
        } else {
          listErr = read.error();
        }
      });
    }
    // For example, a session with neither permission asks once, so a failed health check alone
    // counts as everything failing.
    const int asked = static_cast<int>(requests.size());
    base::Together(std::move(requests));

    int failures = 0;
    auto note = [&](const std::optional<base::Error>& err) {
      if (!err) return;
      ++failures;
      // Only the first error is kept, in the order health, licensing, validation, list.
      if (!msg.failed) msg.failed = *err;
    };
    msg.healthFailed = healthErr.has_value();
    note(healthErr);
    // Numbers that failed are not shown as zeros: the tab keeps the last ones it had.
    if (stats) {
      note(lErr);
      note(vErr);
      // If either stats request fails, neither set of numbers is used.
      if (l && v) {
        msg.lstats = *l;
        msg.vstats = *v;
      } else {
        msg.statsFailed = true;
      }
    }
    // The list's error is also kept apart in err, so the recent block can tell "not loaded" from
    // empty.
    msg.err = listErr;
    note(listErr);
    msg.allFailed = failures == asked;
    return msg;
  };
}

term::Cmd Overview::update(const Session& s, const term::Msg& msg) {
  if (const auto* loaded = std::any_cast<OverviewLoaded>(&msg)) {
    // Only the list's error is checked for a refused session.
    if (loaded->err && api::IsUnauthorized(*loaded->err)) {
      return [] { return term::Msg(ExpiredMsg{}); };
    }
    if (loaded->failed) {
      fresh_.Failed(*loaded->failed);
    } else {
      fresh_.Loaded(s.world->clock());
    }
    // Nothing came back: what is on screen stays, or the failure shows when nothing is.
    if (loaded->allFailed) return nullptr;
    // A copy, so the answer's message is left as it was.
    auto next = std::make_shared<OverviewLoaded>(*loaded);
    if (data) {
      // What failed this time keeps its last answer.
      if (next->healthFailed) next->health = data->health;
      if (next->statsFailed) {
        next->lstats = data->lstats;
        next->vstats = data->vstats;
        // The stats stay marked as failed only if the previous answer had none either.
        next->statsFailed = !next->lstats;
      }
      if (next->err) {
        next->recent = data->recent;
        // The last good list shows without a warning, unless it had also failed.
        if (!data->err) next->err.reset();
      }
    }
    // If fresh_ has no time yet, the data shown now takes the clock's time.
    if (fresh_.at.IsZero()) fresh_.at = s.world->clock();
    data = std::move(next);
    return nullptr;
  }
  const auto* key = std::any_cast<term::KeyMsg>(&msg);
  if (key == nullptr) return nullptr;
  return RunBinding(bindings(), *this, s, *key).cmd;
}

std::string Overview::numbers(int width) const {
  if (!data) {
    // A failure before any data replaces the numbers; otherwise they are still loading.
    if (fresh_.NeverLoaded()) return loadFailed(*fresh_.failed, width) + "\n\n";
    return " " + ui::Muted.Render("Loading" + term::Symbols().ellipsis) + "\n\n";
  }
  if (!data->lstats || !data->vstats) {
    // No stats and no failure, as when analytics.read is missing, leaves the block out.
    return data->statsFailed ? " " + ui::Caution.Render("Numbers not loaded.") + "\n\n" : "";
  }
  const auto& l = *data->lstats;
  const auto& v = *data->vstats;
  // Below kTilesFrom the four numbers share one line.
  if (width < kTilesFrom) {
    auto item = [](const std::string& label, const std::string& value) {
      return ui::Muted.Render(label + " ") + ui::AccentBold.Render(value);
    };
    const std::string sep = ui::Faint.Render("  " + term::Symbols().sep + "  ");
    return " " + item("products", core::num(l.Products)) + sep +
           item("active licenses", core::num(l.ActiveLicenses) + "/" + core::num(l.Licenses)) +
           sep + item("machines", core::num(v.ActiveMachines)) + sep +
           item("checks today", core::num(v.ValidationsToday)) + "\n\n";
  }
  std::vector<std::string> tiles;
  for (const auto& n : core::overviewNumbers(l, v))
    tiles.push_back(tile(n.label, n.value, n.below));
  // A subtitle wrapped in a narrow tile makes that tile taller; all four get its height so
  // their borders line up.
  const term::Style box = tileStyle.Width((width - 5) / 4 - 2);
  int height = 0;
  // The tallest rendered tile sets the height every tile gets.
  for (const auto& t : tiles) height = std::max(height, term::Height(box.Render(t)));
  std::vector<std::string> blocks;
  for (const auto& t : tiles) {
    if (!blocks.empty()) blocks.push_back(" ");
    blocks.push_back(box.Height(height - box.GetVerticalBorderSize()).Render(t));
  }
  const std::string row = term::JoinHorizontal(term::Position::Top, blocks);
  // indentBreaks indents every line of the tiles by one, like the first.
  return " " + indentBreaks(row) + "\n\n";
}

std::string Overview::services(int width) const {
  if (!data || data->health.empty()) return "";
  std::string full, dots;
  for (const auto& c : data->health) {
    if (!full.empty()) full += "  ";
    full += statusDot(c.Status) + " " + ui::Muted.Render(ui::Clean(c.Name));
    dots += statusDot(c.Status);
  }
  const std::string summary = core::servicesSummary(core::componentsDown(data->health));
  const std::string head = " " + headingStyle.Render("SERVICES") + "   ";
  std::string line = head + full + "   " + summary;
  // When the names don't fit, only the dots show.
  if (term::Width(line) > width) line = head + dots + "  " + summary;
  return line + "\n\n";
}

std::string Overview::quickActions(const Session& s) const {
  std::string out = headingStyle.Render("QUICK ACTIONS") + "\n\n";
  const auto shown = visible(s);
  for (int i = 0; i < static_cast<int>(shown.size()); ++i) {
    const QuickAction& a = *shown[i];
    // The chevron marks cursor_, which counts over the same visible() list the keys use.
    if (i == cursor_) {
      out += ui::AccentBold.Render(term::Symbols().chevron + " ") + ui::Title.Render(a.label);
    } else {
      out += "  " + a.label;
    }
    if (!a.key.empty()) out += "  " + ui::Faint.Render(a.key);
    out += "\n";
  }
  return out;
}

std::string Overview::recentlyIssued(const Session& s, int rows, int width) const {
  // Needs the permission, loaded data and at least one row of room.
  if (!s.can("licenses.read") || !data || rows < 1) return "";
  std::string out = headingStyle.Render("RECENTLY ISSUED") + "\n\n";
  if (data->recent.empty()) {
    // A list that never loaded is not an empty one.
    if (data->err) return out + ui::Caution.Render("Licenses not loaded.");
    return out + ui::Muted.Render("No licenses yet. Press i to issue the first one.");
  }
  const base::Time now = s.world->clock();
  const size_t shown = std::min(data->recent.size(), static_cast<size_t>(rows));
  // Where the masked keys do not fit beside an e-mail of 24 cells and the status, the e-mail
  // comes alone with the cells the keys had.
  constexpr int kKeyed = 19 + 2 + 24 + 2 + 11 + 1;
  constexpr int kAfterEmail = 2 + 11 + 1 + 7;  // the status and "20d ago"
  const bool keyed = width >= kKeyed;
  // For example, width 58 is below kKeyed (59), so the keys are left out and the e-mail gets
  // max(12, 58 - 21) = 37 cells.
  const int email = keyed ? 24 : std::max(12, width - kAfterEmail);
  for (size_t i = 0; i < shown; ++i) {
    const api::License& l = data->recent[i];
    if (keyed) out += ui::Code.Render(ui::Mask(l.Key)) + "  ";
    out += cell(ui::Clean(l.CustomerEmail), email) + "  " + cell(ui::Status(l.Status), 11) + " " +
           ui::Muted.Render(ui::Ago(l.CreatedAt, now)) + "\n";
  }
  return out;
}

std::string Overview::greetingLine(const Session& s) const {
  const api::Me& me = userOf(s);
  const base::Time now = s.world->clock();
  std::string line = "\n " + greeting(now) + " " + ui::Muted.Render("Here's ") +
                     ui::Title.Render(ui::Clean(me.TenantName)) + ui::Muted.Render(".") + "  " +
                     badgeStyle.Render(ui::Clean(me.PlanName) + " plan");
  return withFreshness(std::move(line), fresh_, now) + "\n\n";
}

std::string Overview::view(const Session& s, int width, int height) {
  std::string out = greetingLine(s);
  out += numbers(width);
  out += services(width);
  const std::string quick = quickActions(s);
  // The lines left under what is drawn so far, less the heading and the blank line under it.
  const int used = term::Height(out) - 1;
  const bool sideBySide = width >= kSideBySideFrom;
  const int quickWidth = width >= kWideFrom ? kQuickActionsWidth : kNarrowQuickActionsWidth;
  // For example, height 40 with 12 used, side by side, leaves 40 - 12 - 2 = 26 rows. Stacked, the
  // quick actions' height is taken off as well.
  const int rows = height - used - (sideBySide ? 0 : term::Height(quick)) - 2;
  // Side by side the list gets what the quick actions and the leading space leave.
  const int listWidth = sideBySide ? width - 1 - quickWidth : width - 1;
  const std::string recent = recentlyIssued(s, rows, listWidth);
  if (sideBySide) {
    // The licences are cut to the column left of the page.
    out += term::JoinHorizontal(
        term::Position::Top,
        {" ", term::Style().Width(quickWidth).Render(quick), term::Truncate(recent, listWidth)});
  } else {
    // indentBreaks keeps every line of each block one cell in, like the first.
    out += " " + indentBreaks(quick);
    if (!recent.empty()) out += "\n " + indentBreaks(recent);
  }
  // Long e-mails or keys never push a line past the page.
  return term::Truncate(out, width);
}

}  // namespace tallybrook::tui

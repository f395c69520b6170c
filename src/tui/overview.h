#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/records.h"
#include "base/error.h"
#include "base/time.h"
#include "tui/bindings.h"
#include "tui/freshness.h"
#include "tui/page.h"

namespace tallybrook::tui {

// What the overview's load yields, and what the tab keeps of it.
struct OverviewLoaded {
  std::optional<api::LicensingStats> lstats;   // absent without "analytics.read"
  std::optional<api::ValidationStats> vstats;  // absent without "analytics.read"
  std::vector<api::ComponentStatus> health;    // empty when the health request failed
  std::vector<api::License> recent;            // the first licences of the list, at most 6
  std::optional<base::Error> err;              // the licence list failed
  bool healthFailed = false;                   // health is then the last one known
  bool statsFailed = false;                    // lstats and vstats are then the last known
  std::optional<base::Error> failed;           // the first request that failed, of any
  bool allFailed = false;                      // every request failed (the service is away)
};

// A line of the overview's quick actions.
struct QuickAction {
  std::string label;
  std::string key;   // shown after the label; empty for none
  std::string perm;  // needed for the line to be listed; empty: always listed
  std::function<term::Cmd(const Session&)> run;
};

// The first tab: greeting, plan, the organization's numbers, the service's health, quick
// actions chosen with the arrows, and the licences issued last.
class Overview : public Page {
 public:
  Overview();

  bool capturing() const override { return false; }
  std::vector<Hint> hints(const Session& s) const override;
  term::Cmd load(const Session& s) override;
  std::string name() const override { return "overview"; }
  std::string shortcut() const override { return "o"; }
  term::Cmd update(const Session& s, const term::Msg& msg) override;
  std::string view(const Session& s, int width, int height) override;

  int cursor() const { return cursor_; }
  // The quick actions the user may run, in their fixed order; worked out on every use, so
  // the list follows the user's permissions.
  std::vector<const QuickAction*> visible(const Session& s) const;

 private:
  // Every key of the tab, for the footer, the help box and update.
  static const TabBindings<Overview>& bindings();
  std::string numbers(int width) const;
  // The greeting's line: who, which plan, and how old the numbers are when a reload failed.
  std::string greetingLine(const Session& s) const;
  std::string services(int width) const;
  std::string quickActions(const Session& s) const;
  // The heading and at most rows lines under it; nothing when not even one line fits.
  std::string recentlyIssued(const Session& s, int rows, int width) const;

  std::shared_ptr<const OverviewLoaded> data;
  Freshness fresh_;
  int cursor_ = 0;
  std::vector<QuickAction> actions;
};

// The greeting for the hour of the time in its own zone ("Good morning." ...), styled.
std::string greeting(const base::Time& now);

}  // namespace tallybrook::tui

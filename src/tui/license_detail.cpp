// One licence in detail: its card, its recent checks and its machines.
#include <fmt/format.h>

#include <algorithm>

#include "core/cells.h"
#include "term/symbols.h"
#include "term/text.h"
#include "tui/license_cells.h"
#include "tui/licenses.h"
#include "tui/messages.h"
#include "tui/styles.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace tallybrook::tui {

namespace {

// At most this many of the log's entries are listed, taken from its front.
constexpr int kChecksShown = 8;
// Width of the code column in the checks list, its trailing blank included.
constexpr int kCheckWidth = 24;
// From this page width the recent checks stand beside the card.
constexpr int kChecksFrom = 100;

std::string recentChecks(const std::vector<api::ValidationEntry>& log, const base::Time& now) {
  std::string out = headingStyle.Render("RECENT CHECKS") + "\n\n";
  if (log.empty()) return out + ui::Muted.Render("None yet.");
  // With 20 entries only the first 8 are drawn; with 3, all 3.
  const size_t n = std::min<size_t>(log.size(), kChecksShown);
  for (size_t i = 0; i < n; ++i) {
    const auto& e = log[i];
    const std::string code = ui::Clean(e.Code);
    // Only the code VALID counts as a pass; any other code is drawn with a cross.
    std::string mark = e.Code == "VALID" ? ui::Good.Render(term::Symbols().check + " " + code)
                                         : ui::Bad.Render(term::Symbols().cross + " " + code);
    // A code as wide as the column still keeps a blank before its time.
    out += cell(mark, kCheckWidth - 1) + " ";
    out += ui::Muted.Render(ui::Ago(e.At, now));
    out += '\n';
  }
  return out;
}

}  // namespace

// One row per machine in the list's order, keyed by its id; last seen is shown as time before now.
std::vector<Row> machineRows(const std::vector<api::Machine>& list, const base::Time& now) {
  std::vector<Row> rows;
  rows.reserve(list.size());
  for (const auto& m : list) {
    rows.push_back(Row{
        .id = m.ID,
        .cells = {ui::Clean(m.Fingerprint), ui::Clean(m.Hostname),
                  ui::Status(m.Active ? "ACTIVE" : "DEACTIVATED"), ui::Ago(m.LastSeenAt, now)}});
  }
  return rows;
}

std::string Licenses::detailView(const Session& s, int width, int height) {
  // Called only once detail_ holds a licence, which is used as it stands.
  const api::License& l = *detail_->license;
  const base::Time now = s.world->clock();
  // Empty defaults keep the card drawable when the list data is missing or does not know the
  // licence's policy or product.
  static const api::Policy noPolicy;
  static const std::string noName;
  const api::Policy* policy = &noPolicy;
  const std::string* product = &noName;
  if (data_) {
    if (auto it = data_->policies.find(l.PolicyID); it != data_->policies.end()) {
      policy = &it->second;
    }
    if (auto it = data_->products.find(l.ProductID); it != data_->products.end()) {
      product = &it->second;
    }
  }

  // The full key shows only once it has been revealed; the breadcrumb below stays masked either
  // way.
  const std::string key = isRevealed(l.ID) ? ui::Clean(l.Key) : ui::Mask(l.Key);
  std::string card = ui::Card(
      "",
      {
          {"Key", ui::Code.Bold().Render(key)},
          {"Status", ui::Status(l.Status)},
          {"Customer", core::customerCell(l.CustomerName, l.CustomerEmail)},
          {"Product", core::productPolicyCell(*product, policy->Name)},
          {"Terms", ui::PolicyText(policy->Type, policy->MaxMachines, policy->DurationDays)},
          {"Expires", ui::Date(l.ExpiresAt)},
          {"Issued", ui::Date(l.CreatedAt) + "  " + ui::Muted.Render(ui::Ago(l.CreatedAt, now))},
      });
  // Below 100 columns the checks are left out rather than squeezed beside the card.
  if (width >= kChecksFrom) {
    card =
        term::JoinHorizontal(term::Position::Top, {card, "   ", recentChecks(detail_->log, now)});
  }

  const auto active = std::count_if(detail_->machines.begin(), detail_->machines.end(),
                                    [](const api::Machine& m) { return m.Active; });
  // A policy with no machine cap reads as, for example, "3 of unlimited".
  const std::string limit =
      policy->MaxMachines ? std::to_string(*policy->MaxMachines) : std::string("unlimited");

  std::string out = "\n ";
  out += ui::Muted.Render("licenses " + term::Symbols().chevron + " ");
  out += ui::Title.Render(ui::Mask(l.Key));
  out += "\n\n ";
  out += indentBreaks(card);
  out += "\n\n ";
  out += headingStyle.Render(fmt::format("MACHINES  {} of {}", active, limit));
  out += '\n';
  // Counting the newlines drawn so far gives the lines used above the table; the table gets the
  // rest less one, but never fewer than 3.
  const int breaks = static_cast<int>(std::count(out.begin(), out.end(), '\n'));
  out += machines.view(width, std::max(3, height - breaks - 1));
  return out;
}

}  // namespace tallybrook::tui

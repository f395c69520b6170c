// The licence list: its rows, built once per load, and its drawing.
#include <fmt/format.h>

#include "base/quote.h"
#include "core/cells.h"
#include "term/symbols.h"
#include "term/text.h"
#include "tui/license_cells.h"
#include "tui/licenses.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace tallybrook::tui {

namespace {

const std::string& policyName(const std::unordered_map<std::string, api::Policy>& policies,
                              const std::string& id) {
  static const std::string none;
  auto it = policies.find(id);
  return it == policies.end() ? none : it->second.Name;
}

// "all" for the empty filter, else the status in lower case.
std::string filterName(std::string_view status) {
  return status.empty() ? "all" : base::ToLower(status);
}

}  // namespace

// Rows carry only what the filter needs; the table asks for the cells of the rows on screen
// (listCells), so a load costs one pass over the list and a keystroke none.
void Licenses::refreshRows() {
  if (!data_) return;
  std::vector<Row> rows;
  rows.reserve(data_->list.size());
  for (const auto& l : data_->list) {
    rows.push_back(Row{.id = l.ID,
                       .search = searchText({l.Key, l.CustomerEmail, l.CustomerName,
                                             core::nameOf(data_->products, l.ProductID),
                                             policyName(data_->policies, l.PolicyID)})});
  }
  t.setRows(std::move(rows));
}

std::vector<std::string> Licenses::listCells(size_t at) const {
  if (!data_ || at >= data_->list.size()) return {};
  const api::License& l = data_->list[at];
  return {core::keyCell(l.Key, isRevealed(l.ID)), listCustomerCell(l.CustomerName, l.CustomerEmail),
          core::productPolicyCell(core::nameOf(data_->products, l.ProductID),
                                  policyName(data_->policies, l.PolicyID)),
          ui::Status(l.Status), ui::Date(l.ExpiresAt)};
}

const api::License* Licenses::selectedLicense() const {
  const Row* row = t.selected();
  if (!row || !data_) return nullptr;
  // One row per licence in the list's order, so the row's position is the licence's.
  const size_t at = static_cast<size_t>(row - t.rows().data());
  if (at < data_->list.size() && data_->list[at].ID == row->id) return &data_->list[at];
  for (const auto& l : data_->list) {
    if (l.ID == row->id) return &l;
  }
  return nullptr;
}

std::string Licenses::listView(int width, int height, const base::Time& now) {
  if (!data_) return beforeData(fresh_, "Loading licenses" + term::Symbols().ellipsis, width);
  // The heading names the filter of the rows below it; while another one loads it says so.
  std::string out = "\n ";
  out += ui::Title.Render(t.countText("license", "licenses"));
  out += "  ";
  out += ui::Muted.Render("showing " + filterName(data_->status));
  const std::string wanted = filterName(statusFilters[status_]);
  const std::string sep = " " + term::Symbols().sep + " ";
  if (data_->status == statusFilters[status_]) {
    out += ui::Muted.Render(sep + "keys masked, v shows one");
  } else if (fresh_.failed) {
    out += ui::Caution.Render(sep + wanted + " not loaded");
  } else {
    out += ui::Accent.Render(sep + "loading " + wanted + term::Symbols().ellipsis);
  }
  // Cut rather than wrapped: the table keeps its place.
  out = term::Truncate(withFreshness(std::move(out), fresh_, now), width);
  out += "\n\n";
  out += t.view(width, height - 4);
  return out;
}

}  // namespace tallybrook::tui

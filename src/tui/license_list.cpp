// The licence list: its rows, built once per load, and its drawing.
#include <fmt/format.h>

#include "base/quote.h"
#include "term/text.h"
#include "tui/license_cells.h"
#include "tui/licenses.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace tallybrook::tui {

namespace {

// Cells that many licences share (a product › policy pair, a status) are made once per
// rebuild and copied, so a long list costs one pass and a few small lookups.
template <class Make>
const std::string& memo(std::unordered_map<std::string, std::string>& cache, const std::string& key,
                        Make make) {
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, make()).first;
  return it->second;
}

const std::string& nameIn(const std::unordered_map<std::string, std::string>& names,
                          const std::string& id) {
  static const std::string none;
  auto it = names.find(id);
  return it == names.end() ? none : it->second;
}

const std::string& policyName(const std::unordered_map<std::string, api::Policy>& policies,
                              const std::string& id) {
  static const std::string none;
  auto it = policies.find(id);
  return it == policies.end() ? none : it->second.Name;
}

std::string searchText(const api::License& l, const std::string& product,
                       const std::string& policy) {
  std::string s;
  s.reserve(l.Key.size() + l.CustomerEmail.size() + l.CustomerName.size() + product.size() +
            policy.size() + 4);
  for (const std::string* part : {&l.Key, &l.CustomerEmail, &l.CustomerName, &product, &policy}) {
    if (!s.empty()) s += ' ';
    s += *part;
  }
  return term::FoldCase(s);
}

}  // namespace

void Licenses::refreshRows() {
  if (!data_) return;
  std::unordered_map<std::string, std::string> pairCells;
  std::unordered_map<std::string, std::string> statusCells;
  std::vector<Row> rows;
  rows.reserve(data_->list.size());
  for (const auto& l : data_->list) {
    const std::string& product = nameIn(data_->products, l.ProductID);
    const std::string& policy = policyName(data_->policies, l.PolicyID);
    Row row{.id = l.ID, .search = searchText(l, product, policy)};
    row.cells.reserve(5);
    row.cells.push_back(keyCell(l.Key, isRevealed(l.ID)));
    row.cells.push_back(listCustomerCell(l.CustomerName, l.CustomerEmail));
    row.cells.push_back(memo(pairCells, l.ProductID + '\n' + l.PolicyID,
                             [&] { return productPolicyCell(product, policy); }));
    row.cells.push_back(memo(statusCells, l.Status, [&] { return ui::Status(l.Status); }));
    row.cells.push_back(ui::Date(l.ExpiresAt));
    rows.push_back(std::move(row));
  }
  t.setRows(std::move(rows));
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

std::string Licenses::listView(int width, int height) {
  if (!data_) return "\n " + ui::Muted.Render("Loading licenses…");
  const std::string_view filter = statusFilters[status_];
  const std::string shown = filter.empty() ? "all" : base::ToLower(filter);
  std::string out = "\n ";
  out += ui::Title.Render(fmt::format("{} licenses", data_->list.size()));
  out += "  ";
  out += ui::Muted.Render("showing " + shown + " · keys masked, v shows one");
  out += "\n\n";
  out += t.view(width, height - 4);
  return out;
}

}  // namespace tallybrook::tui

#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/records.h"
#include "base/error.h"
#include "core/names.h"
#include "tui/bindings.h"
#include "tui/freshness.h"
#include "tui/page.h"
#include "tui/table.h"

namespace tallybrook::tui {

// The status filters that "f" steps through; the empty one asks for every licence.
inline constexpr std::array<std::string_view, 5> statusFilters = {"", "ACTIVE", "SUSPENDED",
                                                                  "EXPIRED", "REVOKED"};

// The answer of the list loader. It travels as a LicensesLoadedPtr so that a list of many
// thousand licences is never copied on its way to the tab.
struct LicensesLoaded {
  std::string status;                                     // the filter it was asked for
  std::vector<api::License> list;                         // with the filter, service's order
  std::unordered_map<std::string, std::string> products;  // product id -> name
  std::unordered_map<std::string, api::Policy> policies;  // policy id -> policy
  std::optional<base::Error> err;                         // the licence list failed
};
using LicensesLoadedPtr = std::shared_ptr<const LicensesLoaded>;

// The open licence, and the answer of its load. An answer whose id is not the open licence's
// is dropped.
struct LicenseDetailLoaded {
  std::string id;
  std::shared_ptr<const api::License> license;
  std::vector<api::Machine> machines;     // empty until loaded, or when that request failed
  std::vector<api::ValidationEntry> log;  // the same
  std::optional<base::Error> err;         // the licence request failed
};

// The licences tab: the list with its status filter, and one licence in detail with its
// card, recent checks and machines.
class Licenses : public Page {
 public:
  Licenses();
  // The list's table draws rows through this tab.
  Licenses(const Licenses&) = delete;
  Licenses& operator=(const Licenses&) = delete;

  bool capturing() const override;
  std::vector<Hint> hints(const Session& s) const override;
  term::Cmd load(const Session& s) override;
  std::string name() const override { return "licenses"; }
  std::string shortcut() const override { return "l"; }
  term::Cmd update(const Session& s, const term::Msg& msg) override;
  std::string view(const Session& s, int width, int height) override;
  Table* list() override { return detail_ ? &machines : &t; }

  // For tests.
  const Table& table() const { return t; }
  const Table& machineTable() const { return machines; }
  int status() const { return status_; }
  const LicensesLoaded* data() const { return data_.get(); }
  const LicenseDetailLoaded* detail() const { return detail_.get(); }
  const Freshness& freshness() const { return fresh_; }

 private:
  void refreshRows();
  // The cells of the licence at this position in the list.
  std::vector<std::string> listCells(size_t at) const;
  // Every key of the tab, for the footer, the help box and onKey.
  static const TabBindings<Licenses>& bindings();
  term::Cmd onKey(const Session& s, const term::KeyMsg& key);
  // The licence the keys act on: the open one, else the one under the list's cursor.
  const api::License* current() const;
  std::string listView(int width, int height, const base::Time& now);
  std::string detailView(const Session& s, int width, int height);
  term::Cmd loadDetail(const Session& s) const;
  void gotDetail(const LicenseDetailLoaded& msg);
  // The licence under the list's cursor; null when none.
  const api::License* selectedLicense() const;
  bool isRevealed(const std::string& id) const;

  Table t;
  LicensesLoadedPtr data_;
  Freshness fresh_;  // of the list
  std::unordered_map<std::string, bool> revealed;
  int status_ = 0;
  std::unique_ptr<LicenseDetailLoaded> detail_;
  Table machines;
};

}  // namespace tallybrook::tui

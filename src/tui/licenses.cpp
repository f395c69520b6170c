#include "tui/licenses.h"

#include "tui/actions.h"
#include "tui/license_cells.h"
#include "ui/text.h"

namespace tallybrook::tui {

namespace {

// The list loader: the licences with the filter, then the names it shows them with. Only the
// licence list's failure is reported; without names the rows show empty ones.
term::Cmd loadList(const Session& s, std::string_view status) {
  return [client = s.client, status = std::string(status)]() -> term::Msg {
    auto out = std::make_shared<LicensesLoaded>();
    if (auto list = client->Licenses("", status)) {
      out->list = std::move(*list);
    } else {
      out->err = list.error();
    }
    out->products = core::productNames(*client);
    if (auto policies = client->Policies("")) {
      for (auto& p : *policies) out->policies.emplace(p.ID, std::move(p));
    }
    return LicensesLoadedPtr(std::move(out));
  };
}

}  // namespace

Licenses::Licenses()
    : t(newTable("No licenses yet. Press n to issue one.",
                 {{.title = "key", .width = 19},
                  {.title = "customer", .flex = true},
                  {.title = "product › policy", .flex = true},
                  {.title = "status", .width = 11},
                  {.title = "expires", .width = 11}})),
      machines(newTable("No machines yet. They appear when the app validates on a machine.",
                        {{.title = "machine", .flex = true},
                         {.title = "host", .width = 18},
                         {.title = "status", .width = 13},
                         {.title = "last seen", .width = 10}})) {
  t.setCellMaker([this](size_t at) { return listCells(at); });
}

PagePtr newLicenses() { return std::make_unique<Licenses>(); }

bool Licenses::capturing() const { return !detail_ && t.capturing(); }

bool Licenses::isRevealed(const std::string& id) const {
  auto it = revealed.find(id);
  return it != revealed.end() && it->second;
}

std::vector<Hint> Licenses::hints(const Session& s) const {
  const bool allowed = s.can("licenses.write");
  if (detail_) {
    std::vector<Hint> h = {{"esc", "back"}, {"c", "copy"}, {"v", "show"}};
    if (allowed) {
      h.push_back({"r", "revoke"});
      h.push_back({"s", detail_->license->Status == "SUSPENDED" ? "reinstate" : "suspend"});
      h.push_back({"x", "free machine"});
    }
    return h;
  }
  std::vector<Hint> h;
  if (allowed) h.push_back({"n", "issue"});
  h.insert(h.end(),
           {{"enter", "open"}, {"/", "filter"}, {"f", "status"}, {"c", "copy"}, {"v", "show"}});
  if (allowed) h.insert(h.end(), {{"r", "revoke"}, {"s", "suspend"}});
  return h;
}

term::Cmd Licenses::load(const Session& s) {
  term::Cmd list = loadList(s, statusFilters[status_]);
  if (!detail_) return list;
  return term::Batch({std::move(list), loadDetail(s)});
}

term::Cmd Licenses::loadDetail(const Session& s) const {
  return [client = s.client, id = detail_->id]() -> term::Msg {
    LicenseDetailLoaded out{.id = id};
    if (auto l = client->License(id)) {
      out.license = std::make_shared<const api::License>(std::move(*l));
    } else {
      out.err = l.error();
    }
    if (auto m = client->Machines(id)) out.machines = std::move(*m);
    if (auto log = client->ValidationLog(id)) out.log = std::move(*log);
    return out;
  };
}

term::Cmd Licenses::update(const Session& s, const term::Msg& msg) {
  if (const auto* key = std::any_cast<term::KeyMsg>(&msg)) {
    return detail_ ? detailKey(s, *key) : listKey(s, *key);
  }
  if (const auto* loaded = std::any_cast<LicensesLoadedPtr>(&msg)) {
    if (!*loaded) return nullptr;
    if ((*loaded)->err) {
      return [err = *(*loaded)->err]() -> term::Msg { return failed(err); };
    }
    data_ = *loaded;
    refreshRows();
    return nullptr;
  }
  if (const auto* d = std::any_cast<LicenseDetailLoaded>(&msg)) {
    if (!detail_ || detail_->id != d->id) return nullptr;  // closed or replaced meanwhile
    if (d->err) {
      detail_.reset();
      return [err = *d->err]() -> term::Msg { return failed(err); };
    }
    detail_ = std::make_unique<LicenseDetailLoaded>(*d);
    if (!detail_->license) detail_->license = std::make_shared<const api::License>();
    machines.setRows(machineRows(detail_->machines, s.world->clock()));
  }
  return nullptr;
}

term::Cmd Licenses::listKey(const Session& s, const term::KeyMsg& key) {
  TableKey used = t.update(key);
  if (used.handled) return used.cmd;
  const std::string& k = key.name;
  if (k == "f") {
    status_ = (status_ + 1) % static_cast<int>(statusFilters.size());
    return load(s);
  }
  if (k == "n") return issueLicense(s);
  const api::License* l = selectedLicense();
  if (!l) return nullptr;
  if (k == "enter") {
    detail_ = std::make_unique<LicenseDetailLoaded>(
        LicenseDetailLoaded{.id = l->ID, .license = std::make_shared<const api::License>(*l)});
    machines.setRows({});
    return loadDetail(s);
  }
  return licenseKey(s, key, *l);
}

term::Cmd Licenses::licenseKey(const Session& s, const term::KeyMsg& key, const api::License& l) {
  const std::string& k = key.name;
  if (k == "r") {
    if (l.Status == "REVOKED") return toast("That license is already revoked.");
    return licenseAction(s, "revoke", l);
  }
  if (k == "s") {
    if (l.Status == "ACTIVE") return licenseAction(s, "suspend", l);
    if (l.Status == "SUSPENDED") return licenseAction(s, "reinstate", l);
    return toast("Revoked licenses can't be suspended or reinstated.");
  }
  if (k == "v") {
    // The list's cells and the card are drawn from this map: no rows to rebuild.
    bool& shown = revealed[l.ID];
    shown = !shown;
    return nullptr;
  }
  if (k == "c") {
    // The clipboard tool may take a while: it runs in the command, not on the loop.
    return [world = s.world, key = l.Key]() -> term::Msg {
      return copyThen(*world, key,
                      ToastMsg{.text = "Copied " + ui::Mask(key) + " to your clipboard."});
    };
  }
  return nullptr;
}

term::Cmd Licenses::detailKey(const Session& s, const term::KeyMsg& key) {
  const std::string& k = key.name;
  if (k == "esc" || k == "backspace") {
    detail_.reset();
    return nullptr;
  }
  // Only the cursor: machine rows have nothing to filter by.
  if (k != "/") {
    TableKey used = machines.update(key);
    if (used.handled) return used.cmd;
  }
  if (k == "x") {
    const Row* row = machines.selected();
    if (!row) return nullptr;
    for (const auto& m : detail_->machines) {
      if (m.ID != row->id) continue;
      if (!m.Active) return toast("That machine is already deactivated.");
      return deactivateMachine(s, m);
    }
    return nullptr;
  }
  // A copy: the action may outlive this detail.
  const api::License l = *detail_->license;
  return licenseKey(s, key, l);
}

std::string Licenses::view(const Session& s, int width, int height) {
  return detail_ ? detailView(s, width, height) : listView(width, height);
}

}  // namespace tallybrook::tui

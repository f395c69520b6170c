/*
 * Drives the licences tab: a filtered list of licences and, once one is opened, its detail with
 * machines and recent checks. loadList and loadDetail each run their requests side by side inside
 * a command and answer with a LicensesLoadedPtr or a LicenseDetailLoaded. update keeps an answer
 * only if it still matches the current filter or the open id. detail_ is what switches the tab
 * between list and detail: it decides which table gets the keys, which bindings show and what view
 * draws. The bindings table pairs each key with a view predicate, a permission predicate and its
 * action.
 */
#include "tui/licenses.h"

#include "base/quote.h"
#include "base/together.h"
#include "core/license_actions.h"
#include "term/symbols.h"
#include "tui/actions.h"
#include "tui/bindings.h"
#include "tui/license_cells.h"
#include "tui/requests.h"
#include "ui/text.h"

namespace tallybrook::tui {

namespace {

// The list loader: the licences with the filter, then the names it shows them with. Only the
// licence list's failure is reported; without names the rows show empty ones.
term::Cmd loadList(const Session& s, std::string_view status) {
  // The command copies the client handle and the filter text, so it owns everything it needs when
  // it runs later.
  return [client = s.client, status = std::string(status)]() -> term::Msg {
    // Built as a shared object so it can become a LicensesLoadedPtr without copying the list. The
    // recorded status lets update drop answers for a filter the user has since left.
    auto out = std::make_shared<LicensesLoaded>();
    out->status = status;
    // Side by side, each filling its own member.
    base::Together({[&] {
                      if (auto list = client->Licenses("", status)) {
                        out->list = std::move(*list);
                      } else {
                        // Only this request sets err; if products or policies fail, their maps
                        // stay empty and the list still arrives.
                        out->err = list.error();
                      }
                    },
                    [&] { out->products = core::productNames(*client); },
                    [&] {
                      if (auto policies = client->Policies("")) {
                        // emplace leaves an existing id alone, so if an id comes twice the first
                        // policy stays.
                        for (auto& p : *policies) out->policies.emplace(p.ID, std::move(p));
                      }
                    }});
    return LicensesLoadedPtr(std::move(out));
  };
}

}  // namespace

Licenses::Licenses()
    : t(newTable("No licenses yet. Press n to issue one.",
                 {{.title = "key", .width = 19},
                  {.title = "customer", .flex = true},
                  {.title = "product " + term::Symbols().chevron + " policy", .flex = true},
                  {.title = "status", .width = 11},
                  {.title = "expires", .width = 11}})),
      machines(newTable("No machines yet. They appear when the app validates on a machine.",
                        {{.title = "machine", .flex = true},
                         {.title = "host", .width = 18},
                         {.title = "status", .width = 13},
                         {.title = "last seen", .width = 10}})) {
  // The table asks the tab for each row's cells by position, so the cells follow data_ and
  // revealed at draw time.
  t.setCellMaker([this](size_t at) { return listCells(at); });
}

PagePtr newLicenses() { return std::make_unique<Licenses>(); }

// In detail the tab never captures keys; in the list it captures whenever the list's table does.
bool Licenses::capturing() const { return !detail_ && t.capturing(); }

// An id that was never toggled counts as hidden.
bool Licenses::isRevealed(const std::string& id) const {
  auto it = revealed.find(id);
  return it != revealed.end() && it->second;
}

std::vector<Hint> Licenses::hints(const Session& s) const {
  return ShownHints(bindings(), *this, s);
}

// With a licence open, a reload refreshes both the list and the detail in one batch.
term::Cmd Licenses::load(const Session& s) {
  term::Cmd list = loadList(s, statusFilters[status_]);
  if (!detail_) return list;
  return term::Batch({std::move(list), loadDetail(s)});
}

// Requires detail_ to be set. The licence, its machines and its log are fetched side by side; only
// the licence's failure becomes err.
term::Cmd Licenses::loadDetail(const Session& s) const {
  return [client = s.client, id = detail_->id]() -> term::Msg {
    LicenseDetailLoaded out{.id = id};
    base::Together({[&] {
                      if (auto l = client->License(id)) {
                        // Shared so that copies of the detail all point to the same licence.
                        out.license = std::make_shared<const api::License>(std::move(*l));
                      } else {
                        out.err = l.error();
                      }
                    },
                    [&] {
                      if (auto m = client->Machines(id)) out.machines = std::move(*m);
                    },
                    [&] {
                      if (auto log = client->ValidationLog(id)) out.log = std::move(*log);
                    }});
    return out;
  };
}

// Keys are handled first, then list answers, then detail answers; any other message is ignored.
term::Cmd Licenses::update(const Session& s, const term::Msg& msg) {
  if (const auto* key = std::any_cast<term::KeyMsg>(&msg)) return onKey(s, *key);
  if (const auto* loaded = std::any_cast<LicensesLoadedPtr>(&msg)) {
    // An answer for a filter left since: the rows stay what they say they are.
    if (!*loaded || (*loaded)->status != statusFilters[status_]) return nullptr;
    // A failed list keeps the rows it had, and fresh_ records the error. failed() turns the error
    // into a red toast, or into ExpiredMsg when the session was refused.
    if ((*loaded)->err) {
      fresh_.Failed(*(*loaded)->err);
      return [err = *(*loaded)->err]() -> term::Msg { return failed(err); };
    }
    // data_ changes only here, so the rows are rebuilt from it right after.
    data_ = *loaded;
    fresh_.Loaded(s.world->clock());
    // Only the unfiltered list goes to s.held, together with the pointer that owns it.
    if (data_->status.empty() && s.held) {
      s.held->Keep(HeldLicenses::List(data_, &data_->list), s.world->clock());
    }
    refreshRows();
    return nullptr;
  }
  if (const auto* d = std::any_cast<LicenseDetailLoaded>(&msg)) {
    if (!detail_ || detail_->id != d->id) return nullptr;  // closed or replaced meanwhile
    if (d->err) {
      // Gone or refused: the detail closes. Unreachable or in trouble: it stays as it was.
      const base::Error* answered = base::WithStatus(*d->err);
      // For example, a 404 closes the detail and a 503 keeps it. An error with no status, where
      // WithStatus gives null, also keeps it.
      if (answered != nullptr && answered->Status() < 500) detail_.reset();
      return [err = *d->err]() -> term::Msg { return failed(err); };
    }
    // Replaces the placeholder that enter made from the list's row.
    detail_ = std::make_unique<LicenseDetailLoaded>(*d);
    // Keeps detail_->license non-null, which current() and the reinstates predicate rely on.
    if (!detail_->license) detail_->license = std::make_shared<const api::License>();
    // The machine rows take the clock because their cells depend on the time.
    machines.setRows(machineRows(detail_->machines, s.world->clock()));
  }
  return nullptr;
}

// Each entry holds its hint (the keys, the key as shown, the label), a predicate for the view it
// applies to, a predicate for the session's permissions, and an action. The entries for "/" and
// "reinstate" have no action.
const TabBindings<Licenses>& Licenses::bindings() {
  using L = Licenses;
  using Key = const term::KeyMsg&;
  static constexpr auto inList = [](const L& tab) { return !tab.detail_; };
  static constexpr auto inDetail = [](const L& tab) { return tab.detail_ != nullptr; };
  // Write actions need the licenses.write permission.
  static constexpr auto writer = [](const L&, const Session& s) { return s.can("licenses.write"); };
  // The key that suspends or reinstates is named for what it does to the open licence.
  static constexpr auto reinstates = [](const L& tab) {
    return tab.detail_ &&
           core::SuspendOrReinstate(tab.detail_->license->Status) == &core::Reinstate();
  };
  static const TabBindings<Licenses> table = {
      {{{"n"}, "n", "issue"},
       inList,
       writer,
       [](L&, const Session& s, Key) { return issueLicense(s); }},
      {{{"enter"}, "enter", "open"},
       inList,
       nullptr,
       [](L& tab, const Session& s, Key) -> term::Cmd {
         // Null when the list has no row under the cursor.
         const api::License* l = tab.selectedLicense();
         if (!l) return nullptr;
         // Opens at once with a copy of the list's licence, so the card can draw before the load
         // answers.
         tab.detail_ = std::make_unique<LicenseDetailLoaded>(
             LicenseDetailLoaded{.id = l->ID, .license = std::make_shared<const api::License>(*l)});
         // Clears the machines of a licence that was open before.
         tab.machines.setRows({});
         return request("Loading the license" + term::Symbols().ellipsis, tab.loadDetail(s));
       }},
      {{{"/"}, "/", "filter"}, inList},
      {{{"f"}, "f", "status"},
       inList,
       nullptr,
       [](L& tab, const Session& s, Key) {
         // Steps through the five filters and wraps around: from index 4 ("REVOKED") back to 0,
         // every licence.
         tab.status_ = (tab.status_ + 1) % static_cast<int>(statusFilters.size());
         // In the list detail_ is null, so only the list reloads.
         return request("Loading licenses" + term::Symbols().ellipsis, tab.load(s));
       }},
      {{{"esc", "backspace"}, "esc", "back"},
       inDetail,
       nullptr,
       [](L& tab, const Session&, Key) -> term::Cmd {
         // A detail answer that arrives after this is dropped by the id check in update.
         tab.detail_.reset();
         return nullptr;
       }},
      {{{"c"}, "c", "copy"},
       nullptr,
       nullptr,
       [](L& tab, const Session& s, Key) -> term::Cmd {
         const api::License* l = tab.current();
         if (!l) return nullptr;
         // The clipboard tool may take a while: it runs in the command, not on the loop.
         return [world = s.world, key = l->Key]() -> term::Msg {
           // The toasts show the key masked. "Copied" shows when a clipboard tool took the key;
           // "Sent" shows when the terminal's own sequence was used.
           return copyThen(
               *world, key, ToastMsg{.text = "Copied " + ui::Mask(key) + " to your clipboard."},
               ToastMsg{.text = "Sent " + ui::Mask(key) + " to your terminal's clipboard."});
         };
       }},
      {{{"v"}, "v", "show"},
       nullptr,
       nullptr,
       [](L& tab, const Session&, Key) -> term::Cmd {
         const api::License* l = tab.current();
         if (!l) return nullptr;
         // The list's cells and the card are drawn from this map: no rows to rebuild.
         bool& shown = tab.revealed[l->ID];
         shown = !shown;
         return nullptr;
       }},
      {{{"r"}, "r", "revoke"},
       nullptr,
       writer,
       [](L& tab, const Session& s, Key) -> term::Cmd {
         const api::License* l = tab.current();
         if (!l) return nullptr;
         // When revoke is not allowed, an already revoked licence gets its own sentence; any other
         // status is told which statuses can be revoked.
         if (core::Allows(core::Revoke(), l->Status)) return licenseAction(s, core::Revoke(), *l);
         if (base::EqualFold(l->Status, "REVOKED"))
           return refusal("That license is already revoked.");
         return refusal("Only " + core::FromText(core::Revoke()) + " licenses can be revoked.");
       }},
      {{{"s"}, "s", "suspend"},
       nullptr,
       [](const L& tab, const Session& s) { return s.can("licenses.write") && !reinstates(tab); },
       [](L& tab, const Session& s, Key) -> term::Cmd {
         const api::License* l = tab.current();
         if (!l) return nullptr;
         // Null when the status allows neither action; the sentences below cover that case.
         if (const core::LicenseAction* change = core::SuspendOrReinstate(l->Status)) {
           return licenseAction(s, *change, *l);
         }
         // Only an active licence can be suspended: an expired one is told just that.
         if (base::EqualFold(l->Status, "EXPIRED")) {
           return refusal("Expired licenses can't be suspended.");
         }
         return refusal("Revoked licenses can't be suspended or reinstated.");
       }},
      {{{"s"}, "s", "reinstate"},
       nullptr,
       [](const L& tab, const Session& s) { return s.can("licenses.write") && reinstates(tab); }},
      {{{"x"}, "x", "free machine"},
       inDetail,
       writer,
       [](L& tab, const Session& s, Key) -> term::Cmd {
         // The selected row is matched to a machine by id. If no machine has that id, nothing
         // happens.
         const Row* row = tab.machines.selected();
         if (!row) return nullptr;
         for (const auto& m : tab.detail_->machines) {
           if (m.ID != row->id) continue;
           // A machine that is already inactive is refused without asking the service.
           if (!m.Active) return refusal("That machine is already deactivated.");
           return deactivateMachine(s, m);
         }
         return nullptr;
       }},
  };
  return table;
}

const api::License* Licenses::current() const {
  return detail_ ? detail_->license.get() : selectedLicense();
}

term::Cmd Licenses::onKey(const Session& s, const term::KeyMsg& key) {
  // In the list the table sees each key first (cursor and filter), so a key it uses never reaches
  // the bindings.
  if (!detail_) {
    if (TableKey used = t.update(key); used.handled) return used.cmd;
    return RunBinding(bindings(), *this, s, key).cmd;
  }
  // In detail the bindings come first and the machine table gets what they leave.
  if (BindingRun used = RunBinding(bindings(), *this, s, key); used.handled) return used.cmd;
  // Only the cursor: machine rows have nothing to filter by.
  if (key.name == "/") return nullptr;
  return machines.update(key).cmd;
}

std::string Licenses::view(const Session& s, int width, int height) {
  return detail_ ? detailView(s, width, height) : listView(width, height, s.world->clock());
}

}  // namespace tallybrook::tui

/*
 * Drives the products tab: load fetches products, policies and licence counts side by side and
 * yields a ProductsLoaded, and update stores it and calls refresh to rebuild the product table
 * and, while a product is open, its policy table. The key table in bindings is split by whether a
 * product is open. In the list view the product table sees a key before the bindings do; with a
 * product open the bindings come first and the policy table gets the rest. view draws either the
 * product list, with its count and freshness, or the open product's heading over its policies.
 */
#include "tui/products.h"

#include <unordered_map>
#include <utility>

#include "base/together.h"
#include "term/symbols.h"
#include "term/text.h"
#include "tui/actions.h"
#include "tui/messages.h"
#include "tui/styles.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace tallybrook::tui {

namespace {

Table newProductTable() {
  return newTable("No products yet. Press n to create your first one.",
                  {{.title = "product", .flex = true},
                   {.title = "code", .width = 18},
                   {.title = "policies", .width = 9},
                   {.title = "active licenses", .width = 16},
                   {.title = "created", .width = 10}});
}

Table newPolicyTable() {
  return newTable("No policies yet. Press n to add one: it sets the terms licenses get.",
                  {{.title = "policy", .width = 18},
                   {.title = "terms", .flex = true},
                   {.title = "licenses", .width = 9}});
}

// How many records fall under each id.
using Counts = std::unordered_map<std::string, int>;

// Zero for an id that never appeared, so a product with no policies or licences reads 0 rather
// than being left out.
int countOf(const Counts& counts, const std::string& id) {
  auto it = counts.find(id);
  return it == counts.end() ? 0 : it->second;
}

}  // namespace

// Counts one licence under its product and its policy; only status ACTIVE adds to activeOf, so
// activeOf never exceeds ofProduct for a product. Example: two licences of product P, one ACTIVE,
// give ofProduct[P]=2 and activeOf[P]=1.
void LicenseCounts::Add(const api::License& l) {
  ++ofProduct[l.ProductID];
  ++ofPolicy[l.PolicyID];
  if (l.Status == "ACTIVE") ++activeOf[l.ProductID];
  ++total;
}

Products::Products() : t(newProductTable()), policies(newPolicyTable()) {}

PagePtr newProducts() { return std::make_unique<Products>(); }

// While a product is open the tab never captures text, whatever state the product table's prompt
// is in.
bool Products::capturing() const { return !open && t.capturing(); }

const TabBindings<Products>& Products::bindings() {
  using P = Products;
  using Key = const term::KeyMsg&;
  // Each binding below applies only in its view: inList while no product is open, inProduct while
  // one is. This is why the two n bindings can share a key without clashing.
  static constexpr auto inList = [](const P& tab) { return !tab.open; };
  static constexpr auto inProduct = [](const P& tab) { return tab.open.has_value(); };
  static const TabBindings<Products> table = {
      {{{"esc", "backspace"}, "esc", "back"},
       inProduct,
       nullptr,
       [](P& tab, const Session&, Key) -> term::Cmd {
         // Back to the list; t is untouched, so the list shows as it was left.
         tab.open.reset();
         return nullptr;
       }},
      {{{"n"}, "n", "new policy"},
       inProduct,
       [](const P&, const Session& s) { return s.can("products.write"); },
       [](P& tab, const Session& s, Key) { return createPolicy(s, *tab.open); }},
      {{{"i", "enter"}, "i", "issue license with policy"},
       inProduct,
       [](const P&, const Session& s) { return s.can("licenses.write"); },
       [](P& tab, const Session& s, Key) {
         // With a policy selected, this issues a licence under it; on an empty policy list the
         // same key offers to create a policy instead.
         if (const Row* row = tab.policies.selected()) return issueLicense(s, row->id);
         return createPolicy(s, *tab.open);
       }},
      // Policies carry no search text, so the list offers no filter prompt.
      {{{"/"}, "", ""},
       inProduct,
       nullptr,
       [](P&, const Session&, Key) -> term::Cmd { return nullptr; }},
      {{{"n"}, "n", "new product"},
       inList,
       [](const P&, const Session& s) { return s.can("products.write"); },
       [](P&, const Session& s, Key) { return createProduct(s); }},
      {{{"enter"}, "enter", "open"},
       inList,
       nullptr,
       [](P& tab, const Session& s, Key) -> term::Cmd {
         // No data yet means there are no rows to open.
         const Row* row = tab.data ? tab.t.selected() : nullptr;
         if (row == nullptr) return nullptr;
         // The row carries only the id, so the product is copied out of data into open. A new
         // policy table drops the previous product's selection, and refresh then fills it with
         // this product's policies.
         for (const auto& p : tab.data->products) {
           if (p.ID != row->id) continue;
           tab.open = p;
           tab.policies = newPolicyTable();
           tab.refresh(s);
           break;
         }
         return nullptr;
       }},
      {{{"/"}, "/", "filter"}, inList},
  };
  return table;
}

std::vector<Hint> Products::hints(const Session& s) const {
  return ShownHints(bindings(), *this, s);
}

// The command captures the client, the permission and the held list by value, so it does not
// depend on the session after load returns.
term::Cmd Products::load(const Session& s) {
  // The licences tab's list, while it is fresh, spares fetching every licence again.
  HeldLicenses::List held = s.held ? s.held->Fresh(s.world->clock()) : nullptr;
  return [client = s.client, withLicenses = s.can("licenses.read"),
          held = std::move(held)]() -> term::Msg {
    ProductsLoaded msg;
    std::optional<base::Error> failed;
    // Side by side, each filling its own member. The counts are a courtesy: without policies
    // or licences they read 0.
    base::Together({[&] {
                      // Only a failed product list fails the load; failed policies or licences
                      // just leave their members empty.
                      if (auto products = client->Products()) {
                        msg.products = std::move(*products);
                      } else {
                        failed = products.error();
                      }
                    },
                    [&] {
                      if (auto policies = client->Policies("")) msg.policies = std::move(*policies);
                    },
                    [&] {
                      if (!withLicenses) return;
                      // A fresh held list is counted in place of fetching every licence again.
                      if (held) {
                        for (const auto& l : *held) msg.licenses.Add(l);
                        return;
                      }
                      // Counted as the list arrives: no licence is kept.
                      LicenseCounts counts;
                      auto each = client->EachLicense("", "", [&counts](api::License& l) {
                        counts.Add(l);
                        return true;
                      });
                      // A failed walk keeps no partial counts, so msg.licenses stays empty.
                      if (each) msg.licenses = std::move(counts);
                    }});
    // A failed product list throws away the policies and counts fetched alongside it.
    if (failed) return ProductsLoaded{.err = std::move(failed)};
    return msg;
  };
}

term::Cmd Products::update(const Session& s, const term::Msg& msg) {
  // On a failed load the earlier data stays in place; fresh_ records the failure so the view can
  // say the numbers are old, and the error goes on as the message that failed builds.
  if (const auto* loaded = std::any_cast<ProductsLoaded>(&msg)) {
    if (loaded->err) {
      fresh_.Failed(*loaded->err);
      return [m = failed(*loaded->err)]() { return m; };
    }
    // The tables are rebuilt right away, so they match the data just stored.
    data = std::make_shared<const ProductsLoaded>(*loaded);
    fresh_.Loaded(s.world->clock());
    refresh(s);
    return nullptr;
  }
  const auto* key = std::any_cast<term::KeyMsg>(&msg);
  if (key == nullptr) return nullptr;
  // With a product open, the tab's bindings win over the policy table, so esc, n and i act even
  // where the table has a use for them.
  if (open) {
    if (BindingRun used = RunBinding(bindings(), *this, s, *key); used.handled) return used.cmd;
    return policies.update(*key).cmd;
  }
  // In the list the table goes first, so its filter prompt gets typed keys before any binding can
  // take them.
  if (auto r = t.update(*key); r.handled) return r.cmd;
  return RunBinding(bindings(), *this, s, *key).cmd;
}

// Counts policies per product from the full policy list, then builds one row per product in the
// service's order. The active cell reads, for example, "3 of 5" for 3 ACTIVE licences out of 5.
void Products::refresh(const Session& s) {
  if (!data) return;
  Counts policiesOf;
  for (const auto& p : data->policies) ++policiesOf[p.ProductID];
  const Counts& licensesOf = data->licenses.ofProduct;
  const Counts& activeOf = data->licenses.activeOf;
  const Counts& licensesUnder = data->licenses.ofPolicy;
  const base::Time now = s.world->clock();
  std::vector<Row> rows;
  rows.reserve(data->products.size());
  for (const auto& p : data->products) {
    // The filter also matches on the description, which is not shown in any column.
    rows.push_back(Row{
        .id = p.ID,
        .cells = {ui::Clean(p.Name), ui::Muted.Render(ui::Clean(p.Code)),
                  std::to_string(countOf(policiesOf, p.ID)),
                  std::to_string(countOf(activeOf, p.ID)) +
                      ui::Muted.Render(" of " + std::to_string(countOf(licensesOf, p.ID))),
                  ui::Muted.Render(ui::Ago(p.CreatedAt, now))},
        .search = searchText({p.Name, p.Code, p.Description}),
    });
  }
  t.setRows(std::move(rows));
  // The policy table is rebuilt only while a product is open; opening one calls refresh again.
  if (!open) return;
  std::vector<Row> policyRows;
  for (const auto& p : data->policies) {
    if (p.ProductID != open->ID) continue;
    policyRows.push_back(Row{
        .id = p.ID,
        .cells = {ui::Clean(p.Name), ui::PolicyText(p.Type, p.MaxMachines, p.DurationDays),
                  std::to_string(countOf(licensesUnder, p.ID))},
    });
  }
  policies.setRows(std::move(policyRows));
}

std::string Products::view(const Session& s, int width, int height) {
  // Nothing has loaded yet: beforeData draws from fresh_ and the loading text.
  if (!data) return beforeData(fresh_, "Loading products" + term::Symbols().ellipsis, width);
  if (open) return openView(width, height);
  // Old data says so in place of the explanation.
  const std::string head =
      withFreshness("\n " + ui::Title.Render(t.countText("product", "products")), fresh_,
                    s.world->clock(),
                    "a product is the app you sell; open one to set its license terms") +
      "\n\n";
  return term::Truncate(head, width) + t.view(width, height - 4);
}

std::string Products::openView(int width, int height) {
  std::string head = "\n " + ui::Muted.Render("products " + term::Symbols().chevron + " ") +
                     ui::Title.Render(ui::Clean(open->Name)) + "  " +
                     ui::Muted.Render(ui::Clean(open->Code)) + "\n";
  if (!open->Description.empty())
    head += " " + ui::Muted.Render(ui::Clean(open->Description)) + "\n";
  head += "\n " + headingStyle.Render("POLICIES") + "  " +
          ui::Muted.Render("the terms each license gets: type, machines, duration") + "\n\n";
  // The head's line count depends on whether a description is shown, so it is counted to size the
  // policy table. With a description the head holds 6 breaks and the table gets height minus 7;
  // without one it holds 5, leaving height minus 6.
  int breaks = 0;
  for (char c : head) breaks += c == '\n';
  return term::Truncate(head, width) + policies.view(width, height - breaks - 1);
}

}  // namespace tallybrook::tui

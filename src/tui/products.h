#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/records.h"
#include "base/error.h"
#include "tui/bindings.h"
#include "tui/freshness.h"
#include "tui/page.h"
#include "tui/table.h"

namespace tallybrook::tui {

// How many licences fall under each product and policy.
struct LicenseCounts {
  std::unordered_map<std::string, int> ofProduct;  // by product id
  std::unordered_map<std::string, int> activeOf;   // with status ACTIVE, by product id
  std::unordered_map<std::string, int> ofPolicy;   // by policy id
  int total = 0;

  void Add(const api::License& l);
};

// What the products tab's load yields, and what the tab keeps of it.
struct ProductsLoaded {
  std::vector<api::Product> products;  // in the service's order
  std::vector<api::Policy> policies;   // of every product
  LicenseCounts licenses;              // none without "licenses.read"
  std::optional<base::Error> err;      // the product list failed
};

// The products tab: the product list with counts of policies and licences, and one open
// product with its policies. Products, policies and licences are created from here through
// the actions.
class Products : public Page {
 public:
  Products();

  bool capturing() const override;
  std::vector<Hint> hints(const Session& s) const override;
  term::Cmd load(const Session& s) override;
  std::string name() const override { return "products"; }
  std::string shortcut() const override { return "p"; }
  term::Cmd update(const Session& s, const term::Msg& msg) override;
  std::string view(const Session& s, int width, int height) override;
  Table* list() override { return open ? &policies : &t; }

  const Table& table() const { return t; }
  const Table& policyTable() const { return policies; }
  // The product that is open, or null while the list shows.
  const api::Product* openProduct() const { return open ? &*open : nullptr; }

 private:
  // Every key of the tab, for the footer, the help box and update.
  static const TabBindings<Products>& bindings();
  // Rebuilds both tables from the data.
  void refresh(const Session& s);
  std::string openView(int width, int height);

  Table t;
  Table policies;
  std::shared_ptr<const ProductsLoaded> data;
  std::optional<api::Product> open;
  Freshness fresh_;
};

}  // namespace tallybrook::tui

#include "core/names.h"

namespace tallybrook::core {

const std::string& nameOf(const NameTable& table, const std::string& id) {
  static const std::string kNone;
  auto it = table.find(id);
  return it == table.end() ? kNone : it->second;
}

NameTable productNames(const api::Client& client) {
  NameTable table;
  auto products = client.Products();
  if (!products) return table;
  table.reserve(products->size());
  for (auto& p : *products) table[p.ID] = std::move(p.Name);
  return table;
}

NameTable policyNames(const api::Client& client) {
  NameTable table;
  auto policies = client.Policies("");
  if (!policies) return table;
  table.reserve(policies->size());
  for (auto& p : *policies) table[p.ID] = std::move(p.Name);
  return table;
}

}  // namespace tallybrook::core

/*
 * Builds id-to-name tables from the client's product and policy lists. The fetch functions pass on
 * the request's failure, while productNames and policyNames turn any failure into an empty table.
 * nameOf reads a table and gives an empty text for an id the table lacks.
 */
#include "core/names.h"

#include <utility>
#include <vector>

namespace tallybrook::core {

const std::string& nameOf(const NameTable& table, const std::string& id) {
  // It is a static, so the reference returned for a missing id stays valid after the call; a local
  // would dangle.
  static const std::string kNone;
  auto it = table.find(id);
  return it == table.end() ? kNone : it->second;
}

namespace {

template <class Record>
NameTable tableOf(std::vector<Record> records) {
  NameTable table;
  table.reserve(records.size());
  // Each assignment overwrites the last one, so a repeated id keeps the name of its last record.
  // Names are moved out, which is why the records are taken by value.
  for (auto& r : records) table[r.ID] = std::move(r.Name);
  return table;
}

}  // namespace

base::Result<NameTable> fetchProductNames(const api::Client& client) {
  TRY(auto products, client.Products());
  return tableOf(std::move(products));
}

base::Result<NameTable> fetchPolicyNames(const api::Client& client) {
  TRY(auto policies, client.Policies(""));
  return tableOf(std::move(policies));
}

NameTable productNames(const api::Client& client) {
  auto table = fetchProductNames(client);
  return table ? std::move(*table) : NameTable{};
}

NameTable policyNames(const api::Client& client) {
  auto table = fetchPolicyNames(client);
  return table ? std::move(*table) : NameTable{};
}

}  // namespace tallybrook::core

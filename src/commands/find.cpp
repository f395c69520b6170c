#include "commands/find.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>

#include "base/quote.h"
#include "commands/cells.h"
#include "commands/prompt.h"
#include "term/form.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace tallybrook::commands {
namespace {

// Built before main runs, so no command pays for it twice and threads never race on it.
const std::regex kUUIDPattern(
    "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");

// Code points of UTF-8 text; invalid bytes count as one each.
std::vector<utf8proc_int32_t> codePoints(std::string_view s) {
  std::vector<utf8proc_int32_t> out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t cp = -1;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {
      cp = 0xFFFD;
      n = 1;
    }
    out.push_back(cp);
    p += n;
    left -= n;
  }
  return out;
}

// Case-insensitive comparison under Unicode simple case folding: two code points match when
// they are equal or share a lower- or upper-case form.
bool equalFold(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const auto x = codePoints(a);
  const auto y = codePoints(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (x[i] == y[i]) continue;
    if (utf8proc_tolower(x[i]) == utf8proc_tolower(y[i])) continue;
    if (utf8proc_toupper(x[i]) == utf8proc_toupper(y[i])) continue;
    return false;
  }
  return true;
}

bool statusAllowed(const std::string& status, const std::vector<std::string>& allowed) {
  if (allowed.empty()) return true;
  return std::any_of(allowed.begin(), allowed.end(),
                     [&](const std::string& a) { return base::EqualFold(a, status); });
}

int pickerHeight(size_t options) { return static_cast<int>(std::min<size_t>(options + 2, 14)); }

template <class T>
base::Result<T> pick(Context& ctx, std::shared_ptr<term::Select<size_t>> select,
                     const std::vector<T>& records, const std::vector<size_t>& positions) {
  size_t chosen = positions.empty() ? 0 : positions.front();
  select->Value(&chosen);
  TRYV(runForm(ctx, {term::Group({select})}));
  return records[chosen];
}

}  // namespace

const std::regex& uuidPattern() { return kUUIDPattern; }

bool isLicenseID(std::string_view s) {
  // A licence id is always 36 bytes; checking that first keeps long input away from the
  // regex engine, which recurses per character.
  return s.size() == 36 && std::regex_match(s.begin(), s.end(), kUUIDPattern);
}

const std::string& nameOf(const NameTable& table, const std::string& id) {
  static const std::string kNone;
  auto it = table.find(id);
  return it == table.end() ? kNone : it->second;
}

base::Result<api::License> findLicense(Context& ctx, const api::Client& client,
                                       std::string_view reference,
                                       const std::vector<std::string>& allowed) {
  const std::string ref(base::Trim(reference));
  if (isLicenseID(ref)) return client.License(ref);
  TRY(auto all, client.Licenses("", ""));
  if (ref.empty()) return pickLicense(ctx, client, all, allowed);

  const std::string upper = base::ToUpper(ref);
  std::vector<api::License> groups[3];
  for (auto& l : all) {
    // Keys are ASCII; upper-casing once per licence keeps the walk linear.
    const std::string key = base::ToUpper(l.Key);
    if (key == upper) {
      groups[0].push_back(std::move(l));
    } else if (base::StartsWith(key, upper)) {
      groups[1].push_back(std::move(l));
    } else if (equalFold(l.CustomerEmail, ref)) {
      groups[2].push_back(std::move(l));
    }
  }
  for (auto& group : groups) {
    if (group.empty()) continue;
    if (group.size() == 1) return std::move(group.front());
    if (interactive(ctx)) return pickLicense(ctx, client, group, allowed);
    return base::Error(fmt::format("{} matches {} licenses; use more of the key, or the license id",
                                   base::Quote(ref), group.size()));
  }
  return base::Error(
      fmt::format("no license matches {}. List them with `tallybrook licenses`", base::Quote(ref)));
}

base::Result<api::License> pickLicense(Context& ctx, const api::Client& client,
                                       const std::vector<api::License>& candidates,
                                       const std::vector<std::string>& allowed) {
  if (!interactive(ctx)) {
    return base::Error("which license? Pass its key, key prefix, id or customer email");
  }
  const NameTable products = productNames(client);
  std::vector<term::Option<size_t>> options;
  std::vector<size_t> positions;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const api::License& l = candidates[i];
    if (!statusAllowed(l.Status, allowed)) continue;
    const std::string email = cutRunes(ui::Clean(l.CustomerEmail), 28);
    options.push_back(
        term::NewOption(fmt::format("{}  {} {}  {}", ui::Mask(l.Key), padRunes(email, 28),
                                    ui::Muted.Render(ui::Clean(nameOf(products, l.ProductID))),
                                    ui::Status(l.Status)),
                        i));
    positions.push_back(i);
  }
  if (options.empty()) return base::Error("there are no licenses to choose from");
  const int height = pickerHeight(options.size());
  auto select = term::NewSelect<size_t>()
                    ->Title("Which license?")
                    ->Description("Type / to filter")
                    ->Options(std::move(options))
                    ->Height(height);
  return pick(ctx, select, candidates, positions);
}

base::Result<api::Product> findProduct(Context& ctx, const api::Client& client,
                                       std::string_view reference) {
  TRY(auto products, client.Products());
  if (products.empty()) {
    return base::Error("you have no products yet. Create one with `tallybrook products create`");
  }
  if (!reference.empty()) {
    for (auto& p : products) {
      if (p.ID == reference || equalFold(p.Name, reference) || equalFold(p.Code, reference)) {
        return std::move(p);
      }
    }
    return base::Error(fmt::format("no product matches {}. List them with `tallybrook products`",
                                   base::Quote(reference)));
  }
  if (products.size() == 1) return std::move(products.front());
  if (!interactive(ctx)) return base::Error("which product? Pass --product with its name or id");
  std::vector<term::Option<size_t>> options;
  std::vector<size_t> positions;
  for (size_t i = 0; i < products.size(); ++i) {
    options.push_back(term::NewOption(
        ui::Clean(products[i].Name) + ui::Muted.Render("  " + ui::Clean(products[i].Code)), i));
    positions.push_back(i);
  }
  auto select = term::NewSelect<size_t>()->Title("Which product?")->Options(std::move(options));
  return pick(ctx, select, products, positions);
}

base::Result<api::Policy> findPolicy(Context& ctx, const api::Client& client,
                                     std::string_view policyReference,
                                     std::string_view productReference) {
  std::string productId;
  if (!productReference.empty()) {
    TRY(auto product, findProduct(ctx, client, productReference));
    productId = product.ID;
  }
  TRY(auto policies, client.Policies(productId));
  if (policies.empty()) {
    return base::Error(
        "there are no policies yet. A policy sets the terms (type, machines, duration): "
        "`tallybrook policies create`");
  }
  const NameTable products = productNames(client);
  if (!policyReference.empty()) {
    std::vector<size_t> matches;
    for (size_t i = 0; i < policies.size(); ++i) {
      if (policies[i].ID == policyReference || equalFold(policies[i].Name, policyReference)) {
        matches.push_back(i);
      }
    }
    if (matches.size() == 1) return std::move(policies[matches.front()]);
    if (matches.size() > 1) {
      return base::Error(fmt::format("{} products have a policy named {}; add --product",
                                     matches.size(), base::Quote(policyReference)));
    }
    return base::Error(fmt::format("no policy matches {}. List them with `tallybrook policies`",
                                   base::Quote(policyReference)));
  }
  if (policies.size() == 1) return std::move(policies.front());
  if (!interactive(ctx)) {
    return base::Error(
        "which policy? Pass --policy with its name or id (and --product if names repeat)");
  }
  std::vector<term::Option<size_t>> options;
  std::vector<size_t> positions;
  for (size_t i = 0; i < policies.size(); ++i) {
    const api::Policy& p = policies[i];
    const std::string label = ui::Clean(nameOf(products, p.ProductID)) + " › " + ui::Clean(p.Name);
    options.push_back(term::NewOption(
        fmt::format("{} {}", padRunes(label, 26),
                    ui::Muted.Render(ui::PolicyText(p.Type, p.MaxMachines, p.DurationDays))),
        i));
    positions.push_back(i);
  }
  const int height = pickerHeight(options.size());
  auto select = term::NewSelect<size_t>()
                    ->Title("Product and policy")
                    ->Description("The policy sets the license's terms")
                    ->Options(std::move(options))
                    ->Height(height);
  return pick(ctx, select, policies, positions);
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

}  // namespace tallybrook::commands

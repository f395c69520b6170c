/*
 * Resolves a licence, product or policy from a typed reference. The core matchers run first, and a
 * single match is returned as it is. Several matches, or an empty licence reference, go to an
 * arrow-key Select whose option values are record indices; pick runs the form and maps the choice
 * back to its record. Runs that are not interactive get an error that says what to pass instead.
 */
#include "commands/find.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/quote.h"
#include "commands/missing.h"
#include "commands/prompt.h"
#include "core/cells.h"
#include "core/match.h"
#include "core/names.h"
#include "term/form.h"
#include "term/symbols.h"
#include "term/text.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace tallybrook::commands {
namespace {

// Options plus 2, capped at 14: 3 options give 5, and 20 give 14.
int pickerHeight(size_t options) { return static_cast<int>(std::min<size_t>(options + 2, 14)); }

// The most licences the picker offers: more are no list to choose from by arrow keys.
constexpr size_t kMaxPicked = 2000;

// The licences the picker offers when no reference was given: only those are kept of the list.
base::Result<std::vector<api::License>> pickable(const api::Client& client,
                                                 const std::vector<std::string>& allowed) {
  std::vector<api::License> offered;
  bool tooMany = false;
  TRYV(client.EachLicense("", "", [&](api::License& l) {
    if (!core::statusAllowed(l.Status, allowed)) return true;
    // The check comes before the push, so the licence after the 2000th allowed one stops the read.
    // Licences whose state is not allowed are skipped and do not count toward the cap.
    if (offered.size() == kMaxPicked) {
      tooMany = true;
      return false;
    }
    offered.push_back(std::move(l));
    return true;
  }));
  // Reached only when the read succeeded, because TRYV returns a read error first.
  if (tooMany) {
    return base::Error(fmt::format(
        "more than {} licenses to choose from: pass the license's key, key prefix, id or "
        "customer email",
        kMaxPicked));
  }
  return offered;
}

template <class T>
base::Result<T> pick(Context& ctx, std::shared_ptr<term::Select<size_t>> select,
                     const std::vector<T>& records, const std::vector<size_t>& positions) {
  // With no positions the select starts on index 0. The select is given chosen as its value, and
  // chosen is read back once the form completes.
  size_t chosen = positions.empty() ? 0 : positions.front();
  select->Value(&chosen);
  // An aborted or failed form returns here, before records is indexed.
  TRYV(runForm(ctx, {term::Group({select})}));
  return records[chosen];
}

}  // namespace

base::Result<api::License> findLicense(Context& ctx, const api::Client& client,
                                       std::string_view reference,
                                       const std::vector<std::string>& allowed) {
  const std::string_view ref = base::Trim(reference);
  if (ref.empty()) {
    // pickLicense fails at once when the context is not interactive, so the list is not fetched.
    if (!interactive(ctx)) return pickLicense(ctx, client, {}, allowed);  // says what to pass
    TRY(auto offered, pickable(client, allowed));
    return pickLicense(ctx, client, offered, allowed);
  }
  TRY(auto found, core::MatchLicenses(client, reference));
  // A single match is returned whatever its status; allowed filters only what the picker offers.
  if (found.size() == 1) return std::move(found.front());
  if (interactive(ctx)) return pickLicense(ctx, client, found, allowed);
  return core::ErrAmbiguousLicense(ref, found.size());
}

base::Result<api::License> pickLicense(Context& ctx, const api::Client& client,
                                       const std::vector<api::License>& candidates,
                                       const std::vector<std::string>& allowed) {
  if (!interactive(ctx)) {
    return base::Error("which license? Pass its key, key prefix, id or customer email");
  }
  // Product names are optional. A failed fetch gives an empty table and is reported, and the
  // picker still shows.
  Missing missing;
  const core::NameTable products =
      missing.Or(core::fetchProductNames(client), "product names", core::NameTable{});
  missing.Report(ctx);
  std::vector<term::Option<size_t>> options;
  std::vector<size_t> positions;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const api::License& l = candidates[i];
    if (!core::statusAllowed(l.Status, allowed)) continue;
    // The email is cleaned, then cut and padded to 28 columns so the product and status columns
    // line up.
    const std::string email = term::Truncate(ui::Clean(l.CustomerEmail), 28);
    options.push_back(term::NewOption(
        fmt::format("{}  {} {}  {}", ui::Mask(l.Key), term::PadRight(email, 28),
                    ui::Muted.Render(ui::Clean(core::nameOf(products, l.ProductID))),
                    ui::Status(l.Status)),
        i));
    // Each option's value is i, the index into candidates, so skipping licences in states that are
    // not allowed never shifts which record is returned.
    positions.push_back(i);
  }
  // This happens when candidates is empty or every licence is in a state that is not allowed.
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
  TRY(auto products, core::MatchProducts(client, reference));
  if (products.size() == 1) return std::move(products.front());
  // Zero or several matches without a terminal: the user must name the product.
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
  TRY(auto policies, core::MatchPolicies(client, policyReference, productReference));
  if (policies.size() == 1) return std::move(policies.front());
  if (!interactive(ctx)) {
    return base::Error(
        "which policy? Pass --policy with its name or id (and --product if names repeat)");
  }
  Missing missing;
  const core::NameTable products =
      missing.Or(core::fetchProductNames(client), "product names", core::NameTable{});
  missing.Report(ctx);
  std::vector<term::Option<size_t>> options;
  std::vector<size_t> positions;
  for (size_t i = 0; i < policies.size(); ++i) {
    const api::Policy& p = policies[i];
    // The label combines product and policy names, padded to 26 so the terms column lines up.
    const std::string label = core::productPolicyLabel(core::nameOf(products, p.ProductID), p.Name);
    options.push_back(term::NewOption(
        fmt::format("{} {}", term::PadRight(label, 26),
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

}  // namespace tallybrook::commands

/*
 * Runs the products and policies commands and the whole-number checks their forms use. Listing
 * products loads the products, then counts policies and licenses per product. A failed count shows
 * as unknown in its column and is reported through Missing instead of failing the list. Creating a
 * product or a policy takes flags, or, when the name is missing and the session is interactive, a
 * form that fills the same strings; the values are then normalized and sent to the service.
 * Listing policies resolves an optional product reference and adds product names looked up
 * separately.
 */
#include "commands/products.h"

#include <fmt/format.h>

#include <charconv>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/quote.h"
#include "commands/find.h"
#include "commands/missing.h"
#include "commands/output.h"
#include "commands/prompt.h"
#include "commands/session.h"
#include "core/cells.h"
#include "core/names.h"
#include "term/form.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace tallybrook::commands {
namespace {

// The type names the code compares against after uppercasing.
constexpr const char* kPerpetual = "PERPETUAL";
constexpr const char* kSubscription = "SUBSCRIPTION";

// A whole number in decimal with an optional sign, blanks around it ignored; none when the
// text is anything else or does not fit.
std::optional<int64_t> wholeNumber(std::string_view text) {
  std::string_view s = base::Trim(text);
  // from_chars takes a minus but not a plus, so a plus is dropped here and a minus right after it
  // is refused: +7 gives 7, and +-7 gives none.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  int64_t n = 0;
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, n);
  // Trailing text or a value beyond int64_t fails: 12a and 99999999999999999999 both give none.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return n;
}

// The value of a form field or flag read as a whole number; anything else counts as 0.
int64_t numberOr0(std::string_view text) { return wholeNumber(text).value_or(0); }

}  // namespace

base::Result<void> nonNegative(const std::string& text) {
  auto n = wholeNumber(text);
  // Accepts 0 and up; the form uses it for the machine count, where 0 means unlimited.
  if (!n || *n < 0) return base::Error("enter a whole number (0 for unlimited)");
  return {};
}

base::Result<void> positive(const std::string& text) {
  auto n = wholeNumber(text);
  // Accepts 1 and up; the form uses it for the duration in days.
  if (!n || *n < 1) return base::Error("enter a number of days");
  return {};
}

// ---- products ----

base::Result<void> listProducts(Context& ctx) {
  TRY(core::Session s, signedIn(ctx));
  TRY(auto products, s.client->Products());
  // The JSON output is the product list alone, so the counts are not fetched for it.
  if (ctx.flags.json) return printJSON(ctx, products);
  if (products.empty()) {
    say(ctx, core::nothingYet("No products yet.", "Create one:", "tallybrook products create"));
    return {};
  }

  struct Counts {
    int64_t policies = 0;
    int64_t licenses = 0;
    int64_t active = 0;
  };
  // Counts are keyed by product id; a product with nothing counted gets zeros.
  std::unordered_map<std::string, Counts> counts;
  // The counts are extras: a failure here shows them as unknown rather than losing the list.
  Missing missing;
  const auto policies = s.client->Policies("");
  if (policies) {
    // Each policy returned is counted under its ProductID.
    for (const auto& p : *policies) ++counts[p.ProductID].policies;
  } else {
    missing.Note("policy counts", policies.error());
  }
  // Counted as the list arrives: no licence is kept.
  std::unordered_map<std::string, Counts> licenseCounts;
  // Licenses are counted into a separate map that is merged only when the whole listing succeeded,
  // so a failure part way never shows partial numbers; returning true reads every license.
  const auto licenses = s.client->EachLicense("", "", [&licenseCounts](const api::License& l) {
    Counts& c = licenseCounts[l.ProductID];
    ++c.licenses;
    if (l.Status == "ACTIVE") ++c.active;
    return true;
  });
  if (licenses) {
    for (const auto& [product, c] : licenseCounts) {
      counts[product].licenses = c.licenses;
      counts[product].active = c.active;
    }
  } else {
    missing.Note("license counts", licenses.error());
  }

  const base::Time now = ctx.clock();
  std::vector<std::vector<std::string>> rows;
  rows.reserve(products.size());
  for (const auto& p : products) {
    // Checking with count() first keeps operator[] from inserting an entry for a product with
    // nothing counted.
    const Counts c = counts.count(p.ID) ? counts[p.ID] : Counts{};
    // A product with 3 active of 5 licenses shows 3 of 5, with of 5 muted; a failed count shows
    // unknownCell instead.
    rows.push_back({ui::Title.Render(ui::Clean(p.Name)), ui::Muted.Render(ui::Clean(p.Code)),
                    policies ? std::to_string(c.policies) : unknownCell(),
                    licenses ? fmt::format("{} {}", c.active,
                                           ui::Muted.Render(fmt::format("of {}", c.licenses)))
                             : unknownCell(),
                    ui::Ago(p.CreatedAt, now)});
  }
  // Warnings go to standard error before the table.
  missing.Report(ctx);
  say(ctx, {ui::Table({"PRODUCT", "CODE", "POLICIES", "ACTIVE LICENSES", "CREATED"}, rows,
                      tableFit(ctx, {0}))});
  return {};
}

base::Result<void> runProductsCreate(const ProductsCreateOptions& opts, const Args& args,
                                     Context& ctx) {
  TRY(core::Session s, signedIn(ctx));
  // The name comes only from a single argument; the form appears only when it is empty, and is
  // prefilled with any --description.
  std::string name = args.size() == 1 ? args[0] : "";
  std::string description = opts.description;
  if (name.empty()) {
    if (!interactive(ctx)) {
      return base::Error("give the product a name: tallybrook products create NAME");
    }
    TRYV(runForm(ctx, {term::Group({term::NewInput()
                                        ->Title("Product name")
                                        ->Placeholder("Acme Editor")
                                        ->Validate(notEmpty("Name"))
                                        ->Value(&name),
                                    term::NewInput()
                                        ->Title("Description")
                                        ->Description("Optional")
                                        ->Value(&description)})}));
  }
  // Both values are trimmed before the product is created, so blanks typed around the name are not
  // kept.
  TRY(auto product, s.client->CreateProduct(base::Trim(name), base::Trim(description)));
  if (ctx.flags.json) return printJSON(ctx, product);
  say(ctx, {ui::Success("Created product " + ui::Title.Render(ui::Clean(product.Name)) +
                        ui::Muted.Render(" (" + ui::Clean(product.Code) + ")")),
            ui::Hint("Next, set its terms:",
                     "tallybrook policies create --product " + base::Quote(product.Name))});
  return {};
}

void productsCmd(Command& parent, Context& ctx) {
  // The bare products command and products list run the same listing.
  Command& products = parent.Add({.use = "products",
                                  .aliases = {"product"},
                                  .shortHelp = "List and create products",
                                  .group = "manage"},
                                 [&ctx](const Args&) { return listProducts(ctx); });
  products.Add({.use = "list", .shortHelp = "List products"},
               [&ctx](const Args&) { return listProducts(ctx); });

  // Shared with the handler, so the --description flag writes into an object that outlives
  // productsCmd.
  auto opts = std::make_shared<ProductsCreateOptions>();
  Command& create = products.Add(
      {.use = "create [name]",
       .shortHelp = "Create a product",
       .example = "  tallybrook products create \"Acme Editor\" --description \"Desktop editor\"",
       .maxArgs = 1},
      [opts, &ctx](const Args& args) { return runProductsCreate(*opts, args, ctx); });
  create.TextFlag("--description", opts->description, "short description");
}

// ---- policies ----

base::Result<void> listPolicies(Context& ctx, std::string_view productReference) {
  TRY(core::Session s, signedIn(ctx));
  std::string productId;
  if (!productReference.empty()) {
    // An empty reference skips the lookup and leaves productId empty, the same argument
    // listProducts passes to Policies.
    TRY(auto product, findProduct(ctx, *s.client, productReference));
    productId = product.ID;
  }
  TRY(auto policies, s.client->Policies(productId));
  if (ctx.flags.json) return printJSON(ctx, policies);
  if (policies.empty()) {
    say(ctx, core::nothingYet("No policies yet.", "Create one:", "tallybrook policies create"));
    return {};
  }
  Missing missing;
  // A failed name lookup falls back to an empty table plus a warning, so the policies are still
  // listed.
  const core::NameTable names =
      missing.Or(core::fetchProductNames(*s.client), "product names", core::NameTable{});
  std::vector<std::vector<std::string>> rows;
  rows.reserve(policies.size());
  for (const auto& p : policies) {
    rows.push_back({ui::Clean(core::nameOf(names, p.ProductID)),
                    ui::Title.Render(ui::Clean(p.Name)),
                    ui::PolicyText(p.Type, p.MaxMachines, p.DurationDays)});
  }
  missing.Report(ctx);
  say(ctx, {ui::Table({"PRODUCT", "POLICY", "TERMS"}, rows, tableFit(ctx, {0, 1}))});
  return {};
}

base::Result<void> runPoliciesCreate(const PoliciesCreateOptions& opts, const Args&, Context& ctx) {
  TRY(core::Session s, signedIn(ctx));
  // The product is resolved first, before any form opens, because its name heads the form.
  TRY(auto product, findProduct(ctx, *s.client, opts.product));

  std::string name = opts.name;
  std::string type = opts.type;
  // The integer flags become text so the form inputs can edit them, with the flag values as
  // defaults.
  std::string machines = std::to_string(opts.machines);
  std::string days = std::to_string(opts.days);
  if (name.empty()) {
    if (!interactive(ctx)) return base::Error("--name is required when not running in a terminal");
    // Opening the form resets name and type to Pro and subscription, whatever --type said;
    // machines and days keep their flag values.
    name = "Pro";
    type = kSubscription;
    auto option = [](const char* label, const char* about, const char* value) {
      return term::NewOption<std::string>(std::string(label) + ui::Muted.Render(about), value);
    };
    std::vector<term::Group> pages;
    pages.push_back(term::Group(
        {term::NewNote()
             ->Title("New policy for " + ui::Clean(product.Name))
             ->Description("A policy sets the terms every license issued under it gets."),
         term::NewInput()
             ->Title("Name")
             ->Placeholder("Pro")
             ->Validate(notEmpty("Name"))
             ->Value(&name),
         term::NewSelect<std::string>()
             ->Title("Type")
             ->Options({option("Subscription  ", "expires after a number of days", kSubscription),
                        option("Perpetual     ", "never expires", kPerpetual),
                        option("Trial         ", "short, time-limited", "TRIAL")})
             ->Value(&type),
         term::NewInput()
             ->Title("Machines per license")
             ->Description("0 = unlimited")
             ->Validate(nonNegative)
             ->Value(&machines)}));
    // The duration is its own page, so the hide function, which reads type as the select sets it,
    // can skip the whole page.
    term::Group duration(
        {term::NewInput()->Title("Duration in days")->Validate(positive)->Value(&days)});
    // A perpetual licence never expires, so its policy has no duration to ask for.
    duration.WithHideFunc([&type] { return type == kPerpetual; });
    pages.push_back(std::move(duration));
    TRYV(runForm(ctx, std::move(pages)));
  }

  api::NewPolicy policy;
  policy.ProductID = product.ID;
  // Uppercasing lets --type perpetual match kPerpetual; any other type text passes through
  // uppercased and needs days, like a subscription.
  policy.Type = base::ToUpper(type);
  if (policy.Type.empty()) policy.Type = kSubscription;
  policy.Name = std::string(base::Trim(name));
  // A machine count below 1, or text that is not a number, leaves MaxMachines unset: --machines 0
  // sends no limit.
  if (const int64_t n = numberOr0(machines); n >= 1) policy.MaxMachines = n;
  if (policy.Type != kPerpetual) {
    const int64_t n = numberOr0(days);
    // Example: --type trial with a days value of 0 gives the text 0, which fails here; a perpetual
    // policy never reaches this check and sends no duration.
    if (n < 1) return base::Error("--days is required for subscription and trial policies");
    policy.DurationDays = n;
  }

  TRY(auto created, s.client->CreatePolicy(policy));
  if (ctx.flags.json) return printJSON(ctx, created);
  say(ctx, {ui::Success("Created policy " + ui::Title.Render(ui::Clean(created.Name)) + " for " +
                        ui::Clean(product.Name) +
                        ui::Muted.Render("  " + ui::PolicyText(created.Type, created.MaxMachines,
                                                               created.DurationDays))),
            ui::Hint("Next, issue a license:", "tallybrook licenses issue --policy " +
                                                   base::Quote(created.Name) + " --product " +
                                                   base::Quote(product.Name))});
  return {};
}

void policiesCmd(Command& parent, Context& ctx) {
  // The top-level policies command lists with its own --product flag; the list subcommand passes
  // an empty reference, so it always lists without a product filter.
  auto listOpts = std::make_shared<PoliciesOptions>();
  Command& policies =
      parent.Add({.use = "policies",
                  .aliases = {"policy"},
                  .shortHelp = "List and create policies (a product's license terms)",
                  .group = "manage"},
                 [listOpts, &ctx](const Args&) { return listPolicies(ctx, listOpts->product); });
  policies.TextFlag("--product", listOpts->product,
                    "only this product's policies (name, code or id)");
  policies.Add({.use = "list", .shortHelp = "List policies"},
               [&ctx](const Args&) { return listPolicies(ctx, ""); });

  // Shared between the handler and the flags that write into it, which keeps the object alive
  // after policiesCmd returns.
  auto opts = std::make_shared<PoliciesCreateOptions>();
  Command& create = policies.Add(
      {.use = "create",
       .shortHelp = "Create a policy: type, machine limit and duration",
       .example = "  tallybrook policies create                                   (asks)\n"
                  "  tallybrook policies create --product \"Acme Editor\" --name Pro --type "
                  "subscription --machines 2 --days 365\n"
                  "  tallybrook policies create --product \"Acme Editor\" --name Lifetime --type "
                  "perpetual --machines 0"},
      [opts, &ctx](const Args& args) { return runPoliciesCreate(*opts, args, ctx); });
  create.TextFlag("--product", opts->product, "product name, code or id");
  create.TextFlag("--name", opts->name, "policy name, e.g. Pro");
  create.TextFlag("--type", opts->type, "subscription, perpetual or trial");
  create.IntFlag("--machines", opts->machines, "machines per license (0 = unlimited)");
  create.IntFlag("--days", opts->days, "duration in days (subscription and trial)");
}

}  // namespace tallybrook::commands

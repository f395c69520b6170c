/*
 * Builds the commands that open the new-product and new-policy forms. Each command first checks
 * the "products.write" permission, then creates a shared values struct that the form fields write
 * into. It returns a FormMsg that carries the form, a build function that can make the form again
 * from the same values, and a done callback. When done runs, it turns the answers into a
 * background request that calls the client and yields either a reloading toast or a failure.
 */
#include <memory>
#include <string>

#include "base/quote.h"
#include "term/symbols.h"
#include "tui/action_util.h"
#include "tui/actions.h"
#include "tui/messages.h"
#include "tui/requests.h"
#include "ui/palette.h"
#include "ui/text.h"

// Creating products and policies.
namespace tallybrook::tui {

namespace {

struct ProductValues {
  std::string name;
  std::string description;
};

struct PolicyValues {
  // These defaults prefill the policy form: a subscription named "Pro" for two machines and 365
  // days.
  std::string name = "Pro";
  std::string typ = "SUBSCRIPTION";
  std::string machines = "2";
  std::string days = "365";
};

// The caller pads word so that the muted descriptions line up in one column, and value is what the
// select stores in PolicyValues::typ.
term::Option<std::string> typeOption(const char* word, const char* what, const char* value) {
  return term::NewOption<std::string>(word + ui::Muted.Render(what), value);
}

// What the policy form's answers ask for, or the toast that stops it.
struct PolicyRequest {
  api::NewPolicy policy;
  std::optional<ToastMsg> refused;
};

// For example, machines "0" with type TRIAL and days "0" gives a policy without MaxMachines and a
// refusal toast, so no request is sent.
PolicyRequest policyRequest(const PolicyValues& v, const std::string& productID) {
  PolicyRequest r;
  r.policy.ProductID = productID;
  r.policy.Name = std::string(base::Trim(v.name));
  r.policy.Type = v.typ;
  // Only a positive count is copied, so "0" or unreadable text leaves MaxMachines at its default.
  if (auto m = readWholeNumber(v.machines); m && *m > 0) r.policy.MaxMachines = *m;
  // Perpetual policies skip the days field, whose page is hidden for them. Every other type needs
  // positive whole days, or the function returns early with the toast set.
  if (v.typ != "PERPETUAL") {
    auto d = readWholeNumber(v.days);
    if (!d || *d <= 0) {
      r.refused =
          ToastMsg{.text = "Subscription and trial policies need a duration in days.", .bad = true};
      return r;
    }
    r.policy.DurationDays = *d;
  }
  return r;
}

}  // namespace

term::Cmd createProduct(const Session& s) {
  if (!s.can("products.write")) return denied(s, "create products");
  // The shared pointer keeps the struct alive while the fields hold pointers into it and while the
  // build and done lambdas and the FormMsg keep copies of it.
  auto v = std::make_shared<ProductValues>();
  auto build = [v] {
    return singlePage({
        term::NewInput()
            ->Title("Product name")
            ->Placeholder("Acme Editor")
            ->Validate(required("Name"))
            ->Value(&v->name),
        term::NewInput()->Title("Description")->Description("Optional")->Value(&v->description),
    });
  };
  auto done = [v](const Session& current) -> term::Cmd {
    // The trimmed name is cleaned only for the busy label. The request itself sends the trimmed
    // text as typed.
    const std::string shown = ui::Clean(base::Trim(v->name));
    return request("Creating " + shown + term::Symbols().ellipsis,
                   [client = current.client, name = std::string(base::Trim(v->name)),
                    description = std::string(base::Trim(v->description))]() -> term::Msg {
                     // This runs in the background with copied values, so it never reads v.
                     auto product = client->CreateProduct(name, description);
                     if (!product) return failed(product.error());
                     return ToastMsg{.text = "Created " + ui::Clean(product->Name) +
                                             ". Open it (enter) and add a policy (n).",
                                     .reload = true};
                   });
  };
  // The form is built now, and build is kept as well so the form can be made again.
  return now(
      FormMsg{.title = "New product", .form = build(), .values = v, .done = done, .build = build});
}

term::Cmd createPolicy(const Session& s, api::Product product) {
  if (!s.can("products.write")) return denied(s, "create policies");
  auto v = std::make_shared<PolicyValues>();
  auto build = [v] {
    auto type =
        term::NewSelect<std::string>()
            ->Title("Type")
            ->Options({
                typeOption("Subscription  ", "expires after a number of days", "SUBSCRIPTION"),
                typeOption("Perpetual     ", "never expires", "PERPETUAL"),
                typeOption("Trial         ", "short, time-limited", "TRIAL"),
            })
            ->Value(&v->typ);
    std::vector<term::Group> pages;
    pages.emplace_back(std::vector<term::FieldPtr>{
        term::NewInput()->Title("Policy name")->Validate(required("Name"))->Value(&v->name),
        type,
        term::NewInput()
            ->Title("Machines per license")
            ->Description("0 = unlimited")
            ->Validate(wholeNumber)
            ->Value(&v->machines),
    });
    pages.emplace_back(std::vector<term::FieldPtr>{
        term::NewInput()->Title("Duration in days")->Validate(wholeNumber)->Value(&v->days),
    });
    // The lambda reads v->typ each time it is asked, so changing the type hides or shows the
    // duration page at once.
    pages.back().WithHideFunc([v] { return v->typ == "PERPETUAL"; });
    return std::make_shared<term::Form>(std::move(pages));
  };
  // policyRequest runs when done is called, not in the background command. Its result is captured
  // by value.
  auto done = [v, productID = product.ID](const Session& current) -> term::Cmd {
    return request("Creating the policy" + term::Symbols().ellipsis,
                   [client = current.client, req = policyRequest(*v, productID)]() -> term::Msg {
                     // A refusal is returned as the answer without calling the client.
                     if (req.refused) return *req.refused;
                     auto policy = client->CreatePolicy(req.policy);
                     if (!policy) return failed(policy.error());
                     return ToastMsg{.text = "Created policy " + ui::Clean(policy->Name) +
                                             ". Press i to issue a license with it.",
                                     .reload = true};
                   });
  };
  return now(FormMsg{.title = "New policy for " + ui::Clean(product.Name),
                     .form = build(),
                     .values = v,
                     .done = done,
                     .build = build});
}

}  // namespace tallybrook::tui

/*
 * Issues licences, changes their state and frees their machines. issueLicense checks the
 * permission and opens a form at once in its loading state. Its loader fetches products and
 * policies together and either returns a toast or builds the form through issueForm. The form
 * writes into a shared IssueValues, and done turns the chosen policy into the request made by
 * issuer, which issues the licence and then copies its key. licenseAction and deactivateMachine
 * each build a request tagged with the record's id. licenseAction runs it directly when the action
 * does not ask; otherwise, like deactivateMachine, it wraps the request in a question.
 */
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/quote.h"
#include "base/together.h"
#include "core/cells.h"
#include "core/license_actions.h"
#include "core/names.h"
#include "term/symbols.h"
#include "term/text.h"
#include "tui/action_util.h"
#include "tui/actions.h"
#include "tui/messages.h"
#include "tui/requests.h"
#include "tui/table.h"
#include "ui/palette.h"
#include "ui/text.h"

// Issuing licences, changing their state and freeing their machines.
namespace tallybrook::tui {

namespace {

struct IssueValues {
  std::string policy;
  std::string email;
  std::string name;
};

// The loaded policies, in the service's order, with the name of each one's product.
struct PolicyChoice {
  std::vector<api::Policy> policies;
  core::NameTable productNames;
};

// "product › policy" in 26 cells: a long product name is cut before the policy's name is.
std::string policyLabel(const PolicyChoice& c, const api::Policy& p) {
  constexpr int kRoom = 26;
  constexpr int kMinProduct = 6;
  const std::string arrow = " " + term::Symbols().chevron + " ";
  const int arrowWidth = term::Width(arrow);
  const std::string product = ui::Clean(core::nameOf(c.productNames, p.ProductID));
  const std::string policy = ui::Clean(p.Name);
  // Worked with a 3-cell arrow: product "Acme Editor Professional" (24 cells) with policy "Yearly"
  // (6) gives the product min(24, max(6, 17)) = 17 cells and the policy 26 − 17 − 3 = 6. A 30-cell
  // policy name gives the product max(6, −7) = 6 cells and leaves 17 for the policy.
  const int forProduct = std::min(term::Width(product),
                                  std::max(kMinProduct, kRoom - arrowWidth - term::Width(policy)));
  const std::string label = term::Truncate(product, forProduct) + arrow +
                            term::Truncate(policy, kRoom - forProduct - arrowWidth);
  // The fitted label is followed by the policy's type, machine limit and duration, muted.
  return cell(label, kRoom) + " " +
         ui::Muted.Render(ui::PolicyText(p.Type, p.MaxMachines, p.DurationDays));
}

// A linear search returning a pointer into the vector, or null when no policy has that id.
const api::Policy* findPolicy(const std::vector<api::Policy>& policies, const std::string& id) {
  for (const auto& p : policies) {
    if (p.ID == id) return &p;
  }
  return nullptr;
}

term::Cmd issuer(std::shared_ptr<const api::Client> client, std::shared_ptr<const World> world,
                 std::string policyName, IssueValues v) {
  // Everything is captured by value, including a copy of the form's values, so the request uses
  // what was entered when the form was done.
  return [client = std::move(client), world = std::move(world), policyName = std::move(policyName),
          v = std::move(v)]() -> term::Msg {
    auto license =
        client->IssueLicense(v.policy, std::string(base::Trim(v.email)), base::Trim(v.name));
    if (!license) return failed(license.error());
    // The key is masked in the toast. The full key goes only to the clipboard, through copyThen.
    std::string text = "Issued " + ui::Mask(license->Key) + " (" + ui::Clean(policyName) + ") to " +
                       ui::Clean(license->CustomerEmail);
    // The clipboard takes the key, or else the terminal gets its own clipboard sequence.
    return copyThen(
        *world, license->Key, ToastMsg{.text = text + ". Key copied.", .reload = true},
        ToastMsg{.text = text + ". Key sent to your terminal's clipboard.", .reload = true});
  };
}

term::Msg issueForm(std::shared_ptr<const World> world, PolicyChoice c,
                    const std::string& policyID) {
  auto v = std::make_shared<IssueValues>();
  // A policy id not among the loaded ones, such as the empty default, falls back to the first
  // policy. The loader returns a toast before this on an empty list, so a first policy exists
  // here.
  v->policy = findPolicy(c.policies, policyID) ? policyID : c.policies.front().ID;
  auto choice = std::make_shared<const PolicyChoice>(std::move(c));
  auto build = [v, choice] {
    std::vector<term::Option<std::string>> options;
    options.reserve(choice->policies.size());
    for (const auto& p : choice->policies) {
      options.push_back(term::NewOption(policyLabel(*choice, p), p.ID));
    }
    // The select shows two rows more than there are policies, capped at 8: 3 policies give 5 rows,
    // 10 give 8.
    const int height = static_cast<int>(std::min<size_t>(choice->policies.size() + 2, 8));
    return singlePage({
        term::NewSelect<std::string>()
            ->Title("Product and policy")
            ->Options(std::move(options))
            ->Height(height)
            ->Value(&v->policy),
        term::NewInput()
            ->Title("Customer email")
            ->Placeholder("ada@example.com")
            ->Validate(required("Customer email"))
            ->Value(&v->email),
        term::NewInput()->Title("Customer name")->Description("Optional")->Value(&v->name),
    });
  };
  auto done = [world, v, choice](const Session& current) -> term::Cmd {
    // When the chosen id is not found, the toast gets an empty policy name, and the request is
    // still sent.
    const api::Policy* chosen = findPolicy(choice->policies, v->policy);
    return request("Issuing" + term::Symbols().ellipsis,
                   issuer(current.client, world, chosen ? chosen->Name : std::string(), *v),
                   "issue");
  };
  return FormMsg{
      .title = "Issue a license", .form = build(), .values = v, .done = done, .build = build};
}

}  // namespace

term::Cmd issueLicense(const Session& s, std::string policyId) {
  if (!s.can("licenses.write")) return denied(s, "issue licenses");
  term::Cmd loader = [client = s.client, world = s.world,
                      policyId = std::move(policyId)]() -> term::Msg {
    // Both results start as errors, so each holds a value before the two requests run.
    base::Result<std::vector<api::Product>> products = base::Error("not asked");
    base::Result<std::vector<api::Policy>> policies = base::Error("not asked");
    // The two requests run together. A product error is reported before a policy error.
    base::Together(
        {[&] { products = client->Products(); }, [&] { policies = client->Policies(""); }});
    if (!products) return failed(products.error());
    if (!policies) return failed(policies.error());
    if (policies->empty()) {
      return ToastMsg{.text = "Create a product and a policy first (p, then n).", .bad = true};
    }
    PolicyChoice c;
    for (const auto& p : *products) c.productNames.emplace(p.ID, p.Name);
    c.policies = std::move(*policies);
    return issueForm(world, std::move(c), policyId);
  };
  // The form shows at once, loading, so what is typed meanwhile goes into it.
  return now(OpeningMsg{.title = "Issue a license",
                        .loading = "Loading policies" + term::Symbols().ellipsis,
                        .load = std::move(loader)});
}

term::Cmd licenseAction(const Session& s, const core::LicenseAction& action, api::License license) {
  if (!s.can("licenses.write")) return denied(s, action.name + " licenses");
  const std::string key = ui::Mask(license.Key);
  // Actions without a verb here fall back to their name and a space, so an action named "archive"
  // would show "archive <masked key>…".
  static const std::map<std::string, std::string> doing = {
      {"suspend", "Suspending "}, {"reinstate", "Reinstating "}, {"revoke", "Revoking "}};
  auto verb = doing.find(action.name);
  // One change to a licence at a time: a second press while it is on its way sends nothing.
  term::Cmd perform = request(
      (verb != doing.end() ? verb->second : action.name + " ") + key + term::Symbols().ellipsis,
      [client = s.client, name = action.name, id = license.ID]() -> term::Msg {
        auto after = client->LicenseAction(id, name);
        if (!after) return failed(after.error());
        return ToastMsg{.text = ui::Mask(after->Key) + " is now " +
                                ui::Clean(base::ToLower(after->Status)) + ".",
                        .reload = true};
      },
      "license " + license.ID);
  // An action that does not ask sends its request directly.
  if (!action.asks) return perform;
  const std::string title = ui::titleCase(action.name) + " " + key + "?";
  // Revoke is recognised by address, as the same object core::Revoke() returns. Any other asking
  // action gets the suspend wording below.
  if (&action == &core::Revoke()) {
    return ask(title,
               ui::Clean(license.CustomerEmail) +
                   " loses access: their app is told REVOKED within seconds. This can't be undone.",
               action.irreversible, std::move(perform));
  }
  return ask(title, "Their app is told SUSPENDED until you reinstate the license (s again).",
             action.irreversible, std::move(perform));
}

term::Cmd deactivateMachine(const Session& s, api::Machine machine) {
  if (!s.can("licenses.write")) return denied(s, "deactivate machines");
  const std::string label = core::machineLabel(machine.Hostname, machine.Fingerprint);
  term::Cmd perform = request(
      "Deactivating " + label + term::Symbols().ellipsis,
      [client = s.client, id = machine.ID, label]() -> term::Msg {
        auto freed = client->DeactivateMachine(id);
        if (!freed) return failed(freed.error());
        return ToastMsg{.text = "Deactivated " + label + ".", .reload = true};
      },
      "machine " + machine.ID);
  // The question is not marked as dangerous, and perform runs only on yes.
  return ask(core::DeactivateQuestion(label), std::string(core::kDeactivateBody), false,
             std::move(perform));
}

}  // namespace tallybrook::tui

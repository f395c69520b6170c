/*
 * Creates and revokes API keys. createAPIKey checks the permission, then sends a form whose field
 * writes into a shared KeyValues. Its done step turns the entered name into a request that creates
 * the key and returns a secret message showing the key once. revokeAPIKey checks the permission
 * and whether the key is already revoked. It then prepares the revoke request and wraps it in a
 * danger question, so nothing is sent until the user agrees.
 */
#include <memory>
#include <string>

#include "base/quote.h"
#include "term/symbols.h"
#include "tui/action_util.h"
#include "tui/actions.h"
#include "tui/messages.h"
#include "tui/requests.h"
#include "ui/text.h"

// Creating and revoking API keys.
namespace tallybrook::tui {

namespace {

struct KeyValues {
  std::string name;
};

}  // namespace

term::Cmd createAPIKey(const Session& s) {
  if (!s.can("api_keys.write")) return denied(s, "create API keys");
  // Shared, so the form field, build and done all see the same name, including after build
  // recreates the form.
  auto v = std::make_shared<KeyValues>();
  auto build = [v] {
    return singlePage({
        term::NewInput()
            ->Title("Name this key")
            ->Description("Where will it be used? e.g. \"Acme Editor 2.x\" or \"CI\"")
            ->Validate(required("Name"))
            ->Value(&v->name),
    });
  };
  auto done = [v](const Session& current) -> term::Cmd {
    // The busy line shows the trimmed name cleaned for display, while the request sends the
    // trimmed text as typed.
    const std::string shown = ui::Clean(base::Trim(v->name));
    return request(
        "Creating " + shown + term::Symbols().ellipsis,
        [client = current.client, name = std::string(base::Trim(v->name))]() -> term::Msg {
          auto key = client->CreateAPIKey(name);
          if (!key) return failed(key.error());
          return SecretMsg{.title = "API key " + term::Symbols().openQuote + ui::Clean(key->Name) +
                                    term::Symbols().closeQuote,
                           .value = key->Key,
                           .note =
                               "Copy it now: it won't be shown again. It can validate licenses "
                               "(in your app or CI), never manage them."};
        });
  };
  return now(
      FormMsg{.title = "New API key", .form = build(), .values = v, .done = done, .build = build});
}

term::Cmd revokeAPIKey(const Session& s, api::APIKey key) {
  if (!s.can("api_keys.write")) return denied(s, "revoke API keys");
  // An already revoked key gets a plain refusal before any question is built.
  if (key.RevokedAt) return refusal("That key is already revoked.");
  const std::string name = ui::Clean(key.Name);
  term::Cmd perform = request(
      "Revoking " + name + term::Symbols().ellipsis,
      [client = s.client, id = key.ID, name]() -> term::Msg {
        auto revoked = client->RevokeAPIKey(id);
        if (!revoked) return failed(revoked.error());
        return ToastMsg{.text = "Revoked " + name + ".", .reload = true};
      },
      "api key " + key.ID);
  // The question is marked as dangerous, and perform runs only on yes.
  return ask(
      "Revoke API key " + term::Symbols().openQuote + name + term::Symbols().closeQuote + "?",
      "Apps using " + ui::Clean(key.Prefix) + term::Symbols().ellipsis +
          " stop validating licenses right away.",
      true, std::move(perform));
}

}  // namespace tallybrook::tui

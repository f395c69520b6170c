/*
 * Implements the keys commands over a signed-in session: list prints every key, active or revoked,
 * as JSON or a table; create sends a trimmed name from --name or a form and shows the full key
 * once; revoke narrows the list to keys without RevokedAt, resolves one through chooseKey,
 * confirms and revokes it. keysCmd registers these, each with its options in a shared object the
 * flags fill and the handler reads.
 */
#include "commands/keys.h"

#include <fmt/format.h>

#include <memory>
#include <vector>

#include "base/quote.h"
#include "commands/output.h"
#include "commands/prompt.h"
#include "commands/session.h"
#include "core/cells.h"
#include "term/form.h"
#include "term/symbols.h"
#include "term/text.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace tallybrook::commands {
namespace {

// A key matches on equal id, on its name by term::EqualFold, when the reference is the start of
// its prefix ("ab" for prefix "ab12"), or when the reference begins with its prefix. An empty
// reference would match every key through the third test; chooseKey calls this only with a
// non-empty one.
bool matches(const api::APIKey& k, const std::string& reference) {
  return k.ID == reference || term::EqualFold(k.Name, reference) ||
         base::StartsWith(k.Prefix, reference) ||
         // An empty prefix would be the start of every reference.
         (!k.Prefix.empty() && base::StartsWith(reference, k.Prefix));
}

base::Result<api::APIKey> chooseKey(Context& ctx, const std::vector<api::APIKey>& active,
                                    const std::string& reference) {
  // Every active key is checked so that a second match fails at once as ambiguous rather than
  // taking the first; one key matched by several tests counts once.
  if (!reference.empty()) {
    const api::APIKey* found = nullptr;
    for (const auto& k : active) {
      if (!matches(k, reference)) continue;
      if (found != nullptr) {
        return base::Error(
            fmt::format("{} matches more than one key; use its id (see `tallybrook keys --json`)",
                        base::QuoteInput(reference)));
      }
      found = &k;
    }
    if (found == nullptr) {
      return base::Error("no active API key matches " + base::QuoteInput(reference));
    }
    return *found;
  }
  if (active.empty()) return base::Error("there are no active API keys");
  // Without a reference a script cannot be asked, so it gets an error naming what to pass; an
  // empty list fails first either way.
  if (!interactive(ctx)) return base::Error("which key? Pass its name, prefix or id");
  const base::Time now = ctx.clock();
  std::vector<term::Option<size_t>> options;
  options.reserve(active.size());
  for (size_t i = 0; i < active.size(); ++i) {
    const auto& k = active[i];
    options.push_back(term::NewOption(
        ui::Clean(k.Name) + ui::Muted.Render("  " + ui::Clean(k.Prefix) + term::Symbols().ellipsis +
                                             "  created " + ui::Ago(k.CreatedAt, now)),
        i));
  }
  // chosen starts at 0, a valid index because active is not empty here, and the options carry only
  // indexes into active.
  size_t chosen = 0;
  TRYV(runForm(ctx, {term::Group({term::NewSelect<size_t>()
                                      ->Title("Revoke which key?")
                                      ->Options(std::move(options))
                                      ->Value(&chosen)})}));
  return active[chosen];
}

}  // namespace

base::Result<void> listKeys(Context& ctx) {
  TRY(core::Session s, signedIn(ctx));
  TRY(auto keys, s.client->APIKeys());
  // JSON carries the whole list, revoked keys included; the table marks each key by whether
  // RevokedAt is set.
  if (ctx.flags.json) return printJSON(ctx, keys);
  if (keys.empty()) {
    say(ctx, core::nothingYet("No API keys yet.", "Create one:", "tallybrook keys create"));
    return {};
  }
  const base::Time now = ctx.clock();
  std::vector<std::vector<std::string>> rows;
  rows.reserve(keys.size());
  for (const auto& k : keys) {
    rows.push_back({ui::Title.Render(ui::Clean(k.Name)),
                    ui::Code.Render(ui::Clean(k.Prefix) + term::Symbols().ellipsis),
                    ui::Status(k.RevokedAt ? "REVOKED" : "ACTIVE"), ui::Ago(k.CreatedAt, now)});
  }
  say(ctx, {ui::Table({"NAME", "KEY", "STATUS", "CREATED"}, rows, tableFit(ctx, {0}))});
  return {};
}

base::Result<void> runKeysCreate(const KeysCreateOptions& opts, const Args&, Context& ctx) {
  TRY(core::Session s, signedIn(ctx));
  std::string name = opts.name;
  if (name.empty()) {
    if (!interactive(ctx)) return base::Error("--name is required when not running in a terminal");
    TRYV(runForm(
        ctx, {term::Group({term::NewInput()
                               ->Title("Name this key")
                               ->Description("Where will it be used? e.g. \"Acme Editor 2.x\" or "
                                             "\"CI\"")
                               ->Validate(notEmpty("Name"))
                               ->Value(&name)})}));
  }
  // The name is trimmed before sending, whether it came from --name or from the form.
  TRY(auto key, s.client->CreateAPIKey(base::Trim(name)));
  if (ctx.flags.json) return printJSON(ctx, key);
  say(ctx, {ui::Success("Created API key " + ui::Title.Render(ui::Clean(key.Name))),
            ui::Card("", {{"Key", ui::Code.Render(ui::Clean(key.Key))}}),
            ui::Warn("Copy it now: it won't be shown again. It can only validate licenses, not "
                     "manage them.")});
  // The clipboard is tried only in a terminal and after the key is printed, so a failed copy still
  // leaves it on screen.
  if (interactive(ctx)) {
    say(ctx, {copyText(ctx, key.Key)
                  ? ui::Info("It's on your clipboard.")
                  : ui::Warn(std::string(kNothingCopied) + "; copy the key from above.")});
  }
  return {};
}

base::Result<void> runKeysRevoke(const KeysRevokeOptions& opts, const Args& args, Context& ctx) {
  TRY(core::Session s, signedIn(ctx));
  TRY(auto keys, s.client->APIKeys());
  std::vector<api::APIKey> active;
  // Only keys without RevokedAt can be chosen; they are moved out of keys, which is not read
  // again.
  for (auto& k : keys) {
    if (!k.RevokedAt) active.push_back(std::move(k));
  }
  TRY(api::APIKey key, chooseKey(ctx, active, args.empty() ? std::string() : args[0]));
  TRYV(confirm(ctx, opts.yes, "Revoke API key " + ui::Clean(key.Name) + "?",
               "Apps using " + ui::Clean(key.Prefix) + term::Symbols().ellipsis +
                   " stop validating licenses."));
  TRYV(s.client->RevokeAPIKey(key.ID));
  // JSON prints the service's record from a fresh list; if that list fails or lacks the key, the
  // chosen record goes out with RevokedAt from the local clock.
  if (ctx.flags.json) {
    // The record as the service keeps it now; the answer to the revoke carries none.
    api::APIKey revoked = key;
    revoked.RevokedAt = ctx.clock();
    if (auto now = s.client->APIKeys(); now) {
      for (const auto& k : *now) {
        if (k.ID == key.ID) revoked = k;
      }
    }
    return printJSON(ctx, revoked);
  }
  say(ctx, {ui::Success(
               "Revoked " + ui::Title.Render(ui::Clean(key.Name)) +
               ui::Muted.Render(" (" + ui::Clean(key.Prefix) + term::Symbols().ellipsis + ")"))});
  return {};
}

void keysCmd(Command& parent, Context& ctx) {
  Command& keys = parent.Add({.use = "keys",
                              .aliases = {"api-keys", "key"},
                              .shortHelp = "List, create and revoke API keys (for your app and CI)",
                              .group = "manage"},
                             [&ctx](const Args&) { return listKeys(ctx); });
  keys.Add({.use = "list", .shortHelp = "List API keys"},
           [&ctx](const Args&) { return listKeys(ctx); });

  // The flag binds to a field of this shared object, and the handler's copy of the pointer keeps
  // it alive after keysCmd returns.
  auto createOpts = std::make_shared<KeysCreateOptions>();
  Command& create = keys.Add(
      {.use = "create", .shortHelp = "Create an API key (shown once)"},
      [createOpts, &ctx](const Args& args) { return runKeysCreate(*createOpts, args, ctx); });
  create.TextFlag("--name", createOpts->name, "what the key is for");

  auto revokeOpts = std::make_shared<KeysRevokeOptions>();
  Command& revoke = keys.Add(
      {.use = "revoke [name|prefix|id]",
       .shortHelp = "Revoke an API key (apps using it stop validating)",
       .maxArgs = 1},
      [revokeOpts, &ctx](const Args& args) { return runKeysRevoke(*revokeOpts, args, ctx); });
  revoke.SwitchFlag("-y,--yes", revokeOpts->yes, "don't ask for confirmation");
}

}  // namespace tallybrook::commands

/*
 * The API keys tab: load fetches the keys in a background command whose KeysLoaded result comes
 * back to update, which either records the failure in fresh_ or stores the result as shared data,
 * stamps the clock and rebuilds the table rows. view draws the loading or failure body until data
 * exists, then a heading with the active count and freshness above the table. Keys go first to the
 * table for filtering and moving, and only the ones it leaves go to the binding table, which also
 * feeds the hints.
 */
#include "tui/keys.h"

#include <algorithm>
#include <utility>

#include "core/overview.h"
#include "term/symbols.h"
#include "term/text.h"
#include "tui/actions.h"
#include "tui/messages.h"
#include "tui/overview.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace tallybrook::tui {

KeysPage::KeysPage()
    : t(newTable("No API keys yet. Press n to create one for your app.",
                 {{.title = "name", .flex = true},
                  {.title = "key", .width = 16},
                  {.title = "status", .width = 11},
                  {.title = "created", .width = 10}})) {}

PagePtr newKeys() { return std::make_unique<KeysPage>(); }

const TabBindings<KeysPage>& KeysPage::bindings() {
  using K = KeysPage;
  using Key = const term::KeyMsg&;
  // Both n and x/r are offered only to a session allowed to write API keys.
  static constexpr auto writer = [](const K&, const Session& s) { return s.can("api_keys.write"); };
  static const TabBindings<KeysPage> table = {
      {{{"n"}, "n", "new key"},
       nullptr,
       writer,
       [](K&, const Session& s, Key) { return createAPIKey(s); }},
      {{{"x", "r"}, "x", "revoke"},
       nullptr,
       writer,
       [](K& tab, const Session& s, Key) -> term::Cmd {
         // With no data yet or no selected row the key does nothing; otherwise the row's id is
         // matched back to the key record the revoke action needs.
         const Row* row = tab.data ? tab.t.selected() : nullptr;
         if (row == nullptr) return nullptr;
         for (const auto& k : tab.data->keys) {
           if (k.ID == row->id) return revokeAPIKey(s, k);
         }
         return nullptr;
       }},
      {{{"/"}, "/", "filter"}},
  };
  return table;
}

std::vector<Hint> KeysPage::hints(const Session& s) const {
  return ShownHints(bindings(), *this, s);
}

term::Cmd KeysPage::load(const Session& s) {
  return [client = s.client]() -> term::Msg {
    KeysLoaded msg;
    auto keys = client->APIKeys();
    if (keys) {
      msg.keys = std::move(*keys);
    } else {
      msg.err = keys.error();
    }
    return msg;
  };
}

term::Cmd KeysPage::update(const Session& s, const term::Msg& msg) {
  if (const auto* loaded = std::any_cast<KeysLoaded>(&msg)) {
    if (loaded->err) {
      fresh_.Failed(*loaded->err);
      // Data already shown stays in place; the failure is handed on as a message the command
      // returns.
      return [m = failed(*loaded->err)]() { return m; };
    }
    // A copy held by shared pointer replaces any earlier data.
    data = std::make_shared<const KeysLoaded>(*loaded);
    fresh_.Loaded(s.world->clock());
    refresh(s);
    return nullptr;
  }
  const auto* key = std::any_cast<term::KeyMsg>(&msg);
  if (key == nullptr) return nullptr;
  if (auto r = t.update(*key); r.handled) return r.cmd;
  return RunBinding(bindings(), *this, s, *key).cmd;
}

void KeysPage::refresh(const Session& s) {
  const base::Time now = s.world->clock();
  std::vector<Row> rows;
  rows.reserve(data->keys.size());
  for (const auto& k : data->keys) {
    rows.push_back(Row{
        .id = k.ID,
        .cells = {ui::Clean(k.Name),
                  ui::Code.Render(ui::Clean(k.Prefix) + term::Symbols().ellipsis),
                  ui::Status(k.RevokedAt ? "REVOKED" : "ACTIVE"),
                  ui::Muted.Render(ui::Ago(k.CreatedAt, now))},
        .search = searchText({k.Name, k.Prefix}),
    });
  }
  t.setRows(std::move(rows));
}

std::string KeysPage::view(const Session& s, int width, int height) {
  if (!data) return beforeData(fresh_, "Loading API keys" + term::Symbols().ellipsis, width);
  const auto active = std::count_if(data->keys.begin(), data->keys.end(),
                                    [](const api::APIKey& k) { return !k.RevokedAt; });
  // Old data says so in place of the explanation.
  const std::string head =
      withFreshness("\n " + ui::Title.Render(core::num(active) +
                                             (active == 1 ? " active key" : " active keys")),
                    fresh_, s.world->clock(),
                    "your app sends one to validate licenses; it can't manage anything") +
      "\n\n";
  // The heading is cut to width rather than wrapped, so it keeps its fixed lines and the table,
  // given the height less four, fits below.
  return term::Truncate(head, width) + t.view(width, height - 4);
}

}  // namespace tallybrook::tui

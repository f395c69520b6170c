#include "tui/store.h"

#include <utility>

#include "core/session.h"

namespace tallybrook::tui {

namespace {

config::Account* byID(config::Config& c, const std::string& id) {
  for (auto& a : c.Accounts) {
    if (a.ID() == id) return &a;
  }
  return nullptr;
}

// Applies change to the file under its lock; the result tells which file the loop should keep.
StoreSavedMsg save(config::Config& copy, const std::function<void(config::Config&)>& change,
                   const StoreOrder& order) {
  StoreSavedMsg out;
  auto done = copy.Update([&](config::Config& fresh) {
    out.seq = ++*order;
    change(fresh);
  });
  if (!done) {
    change(copy);  // as the app holds it in memory
    return out;
  }
  out.saved = std::make_shared<const config::Config>(copy);
  return out;
}

// The account with its token read from wherever it is kept; none when it has none any more.
std::optional<config::Account> withToken(const config::Config& c, const config::Account& a) {
  config::Account account = a;
  auto token = c.TokenOf(account);
  if (!token || token->empty() || !core::UsableToken(*token)) return std::nullopt;
  return account;
}

}  // namespace

term::Cmd saveStore(const config::Config& now, std::function<void(config::Config&)> change,
                    StoreOrder order) {
  return [copy = now, change = std::move(change), order = std::move(order)]() mutable -> term::Msg {
    return save(copy, change, order);
  };
}

term::Cmd checkSwitch(const config::Config& now, std::string id, StoreOrder order) {
  return [copy = now, id = std::move(id), order = std::move(order)]() mutable -> term::Msg {
    SwitchCheckedMsg out{.id = id};
    bool there = false;
    out.store = save(
        copy,
        [&](config::Config& c) {
          there = byID(c, id) != nullptr;
          if (there) c.Current = id;
        },
        order);
    if (!there) return out;
    out.account = withToken(copy, *byID(copy, id));
    out.tokenGone = !out.account;
    return out;
  };
}

term::Cmd saveSignOut(const config::Config& now, std::string id, std::string org, bool wasInUse,
                      StoreOrder order) {
  return [copy = now, id = std::move(id), org = std::move(org), wasInUse,
          order = std::move(order)]() mutable -> term::Msg {
    SignedOutMsg out{.id = id, .org = org, .wasInUse = wasInUse, .before = copy.Accounts};
    out.store = save(
        copy, [&](config::Config& c) { c.Remove(id); }, order);
    if (!wasInUse) return out;
    if (const config::Account* next = copy.Active()) {
      out.next = withToken(copy, *next);
      if (!out.next) {
        out.tokenGone = true;
        out.next = *next;  // for its name and e-mail on the sign-in screen
      }
    }
    return out;
  };
}

}  // namespace tallybrook::tui

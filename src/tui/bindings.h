#pragma once

#include <string>
#include <vector>

#include "term/formkeys.h"
#include "term/program.h"
#include "tui/messages.h"
#include "tui/session.h"

namespace tallybrook::tui {

// One key of a tab, as data: the footer and the help box list the bindings that are shown,
// and the tab's key handling runs the first one that matches. A tab keeps all of its bindings
// in one table, in the order the footer shows them.
template <class Tab>
struct TabBinding {
  // The keys and how the footer names them; a binding without help text is never shown.
  term::Binding key;
  // The view of the tab it belongs to (a list, an open record); null: every view. Outside it
  // the binding is neither shown nor run.
  bool (*in)(const Tab&) = nullptr;
  // Whether the footer offers it (the user's role, the record's state); null: always. A
  // binding not offered still runs, so the action can say why it is refused.
  bool (*offered)(const Tab&, const Session&) = nullptr;
  // What the key does; null for keys the tab's list handles itself, listed for the help only.
  term::Cmd (*run)(Tab&, const Session&, const term::KeyMsg&) = nullptr;
};

template <class Tab>
using TabBindings = std::vector<TabBinding<Tab>>;

// The hints of the bindings shown in the tab's current view, in table order.
template <class Tab>
std::vector<Hint> ShownHints(const TabBindings<Tab>& bindings, const Tab& tab, const Session& s) {
  std::vector<Hint> out;
  for (const auto& b : bindings) {
    if (b.key.helpDesc.empty() || (b.in && !b.in(tab)) || (b.offered && !b.offered(tab, s))) {
      continue;
    }
    out.push_back({b.key.helpKey, b.key.helpDesc});
  }
  return out;
}

// What running a key through the bindings did: handled is false when no binding took it.
struct BindingRun {
  bool handled = false;
  term::Cmd cmd;
};

// Runs the first binding of the current view with a handler that matches the key.
template <class Tab>
BindingRun RunBinding(const TabBindings<Tab>& bindings, Tab& tab, const Session& s,
                      const term::KeyMsg& key) {
  for (const auto& b : bindings) {
    if (!b.run || (b.in && !b.in(tab)) || !b.key.Matches(key)) continue;
    return {true, b.run(tab, s, key)};
  }
  return {};
}

}  // namespace tallybrook::tui

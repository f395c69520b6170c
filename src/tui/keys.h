#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/records.h"
#include "base/error.h"
#include "tui/bindings.h"
#include "tui/freshness.h"
#include "tui/page.h"
#include "tui/table.h"

namespace tallybrook::tui {

// What the API keys tab's load yields.
struct KeysLoaded {
  std::vector<api::APIKey> keys;  // in the service's order; never with a key's secret
  std::optional<base::Error> err;
};

// The API keys tab: the organization's keys with how many are active; creating one (its
// secret shown once) and revoking one go through the actions.
class KeysPage : public Page {
 public:
  KeysPage();

  bool capturing() const override { return t.capturing(); }
  std::vector<Hint> hints(const Session& s) const override;
  term::Cmd load(const Session& s) override;
  std::string name() const override { return "api keys"; }
  std::string shortcut() const override { return "k"; }
  term::Cmd update(const Session& s, const term::Msg& msg) override;
  std::string view(const Session& s, int width, int height) override;
  Table* list() override { return &t; }

  const Table& table() const { return t; }

 private:
  // Every key of the tab, for the footer, the help box and update.
  static const TabBindings<KeysPage>& bindings();
  void refresh(const Session& s);

  Table t;
  std::shared_ptr<const KeysLoaded> data;
  Freshness fresh_;
};

}  // namespace tallybrook::tui

#pragma once

#include "tui/bindings.h"
#include "tui/page.h"
#include "tui/table.h"

namespace tallybrook::tui {

// The account tab: who is signed in, and every account saved on this computer, to switch to,
// add to, sign out of, or open in the browser. It reads the account store only and sends no
// request, so it stays usable while the user record is loading or failed to load.
class Account : public Page {
 public:
  Account();

  bool capturing() const override;
  std::vector<Hint> hints(const Session& s) const override;
  term::Cmd load(const Session& s) override;
  std::string name() const override { return "account"; }
  std::string shortcut() const override { return "a"; }
  term::Cmd update(const Session& s, const term::Msg& msg) override;
  std::string view(const Session& s, int width, int height) override;
  Table* list() override { return &t; }

  const Table& table() const { return t; }

 private:
  // Every key of the tab, for the footer, the help box and update.
  static const TabBindings<Account>& bindings();
  // Rebuilds the rows from the store; the cursor stays on the same account.
  void refresh(const Session& s);

  Table t;
};

}  // namespace tallybrook::tui

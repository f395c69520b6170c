#pragma once

#include <memory>
#include <string>
#include <vector>

#include "term/program.h"
#include "tui/messages.h"
#include "tui/session.h"

namespace tallybrook::tui {

class Table;

// A tab of the main screen. The shell owns the five tabs of a session and makes new ones for
// every session.
class Page {
 public:
  virtual ~Page() = default;

  // True while the tab takes typed text (its list's filter prompt is open): the shell then
  // hands it every key but ctrl+c.
  virtual bool capturing() const = 0;
  // The tab's own key hints, in display order, for the footer and the help box.
  virtual std::vector<Hint> hints(const Session& s) const = 0;
  // (Re)loads the tab's data; runs when the tab becomes active, on refresh and on reloads.
  virtual term::Cmd load(const Session& s) = 0;
  // Lower-case name shown in the header and help, and matched by GotoMsg.
  virtual std::string name() const = 0;
  // The key that jumps to the tab.
  virtual std::string shortcut() const = 0;
  // Keys the shell passes on (active tab only) and every message the shell does not consume
  // (all tabs); each tab ignores what is not its own.
  virtual term::Cmd update(const Session& s, const term::Msg& msg) = 0;
  // The tab's body, at most width cells wide and height lines tall.
  virtual std::string view(const Session& s, int width, int height) = 0;
  // The list the last view drew, for the mouse; null when it drew none.
  virtual Table* list() { return nullptr; }
};

using PagePtr = std::unique_ptr<Page>;

// The five tabs, in their order on the tab bar.
PagePtr newOverview();
PagePtr newProducts();
PagePtr newLicenses();
PagePtr newKeys();
PagePtr newAccount();

}  // namespace tallybrook::tui

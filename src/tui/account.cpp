/*
 * Builds the account tab: one table row per account saved in the session's config, with a dot
 * marking the one in use, under a card about the signed-in account. Key presses go to the table
 * first, and only those it leaves reach the tab's bindings. Each binding returns a command whose
 * message does the work: switch, add an account, sign out after a question, or open the dashboard.
 * view fits the card, heading, table and storage note into the given height, shrinking the card
 * and then dropping parts when the table would get too little room.
 */
#include "tui/account.h"

#include <algorithm>

#include "base/quote.h"
#include "config/config.h"
#include "core/account_name.h"
#include "core/cells.h"
#include "term/symbols.h"
#include "term/text.h"
#include "tui/actions.h"
#include "tui/styles.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace tallybrook::tui {

namespace {

// With a loaded user record that has a name, shows the name as a title and the email muted in
// angle brackets; otherwise falls back to the stored account's email alone.
std::string signedInAs(const Session& s) {
  if (s.me && !s.me->Name.empty()) {
    return ui::Title.Render(ui::Clean(s.me->Name)) +
           ui::Muted.Render(" <" + ui::Clean(s.me->Email) + ">");
  }
  return ui::Clean(s.account.Email);
}

// Until the user record arrives, the role is shown as stored with the account; once loaded, the
// label is built from the record's role and owner flag.
std::string role(const Session& s) {
  if (!s.me) return ui::Clean(s.account.Role);
  return core::roleLabel(s.me->Role, s.me->Owner);
}

// Each line of the block indented by one space.
std::string indent(std::string_view block) {
  std::string out;
  for (auto& line : term::Lines(block)) {
    // The newline goes only between lines, so the result ends without a break.
    if (!out.empty()) out += '\n';
    out += ' ';
    out += line;
  }
  return out;
}

// The number of rows a block adds below its first line; view subtracts these from the height to
// find the table's room.
int lineBreaks(std::string_view s) {
  return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

}  // namespace

// The first, untitled column is one cell wide and holds the in-use marker; organization and email
// share the width the fixed columns leave.
Account::Account()
    : t(newTable("", {{.title = "", .width = 1},
                      {.title = "organization", .flex = true},
                      {.title = "email", .flex = true},
                      {.title = "role", .width = 10},
                      {.title = "server", .width = 20},
                      {.title = "session", .width = 10}})) {}

PagePtr newAccount() { return std::make_unique<Account>(); }

bool Account::capturing() const { return t.capturing(); }

const TabBindings<Account>& Account::bindings() {
  using A = Account;
  using Key = const term::KeyMsg&;
  static const TabBindings<Account> table = {
      {{{"enter"}, "enter", "switch"},
       nullptr,
       nullptr,
       [](A& tab, const Session& s, Key) -> term::Cmd {
         const Row* row = tab.t.selected();
         // Enter on no row, or on the account already in use, does nothing; a switch is sent by
         // the row's account id.
         if (row == nullptr || row->id == s.account.ID()) return nullptr;
         return now(SwitchMsg{.id = row->id});
       }},
      {{{"n"}, "n", "add account"},
       nullptr,
       nullptr,
       [](A&, const Session&, Key) { return now(AddAccountMsg{}); }},
      {{{"x"}, "x", "sign out"},
       nullptr,
       nullptr,
       [](A& tab, const Session& s, Key) -> term::Cmd {
         const Row* row = tab.t.selected();
         // The selected id is looked up again in the store, so a row whose account is no longer
         // saved gets no question.
         const config::Account* a = row ? s.cfg->Find(row->id) : nullptr;
         if (a == nullptr) return nullptr;
         ConfirmMsg confirm{
             .title = "Sign out of " + core::AccountName(s.cfg->Accounts, *a) + "?",
             .body =
                 "This forgets the session on this computer. Sign in again any time with "
                 "tallybrook login.",
             .yes = [id = a->ID()]() -> term::Cmd { return now(SignOutMsg{.id = id}); }};
         return now(std::move(confirm));
       }},
      {{{"b"}, "b", "open in browser"},
       nullptr,
       nullptr,
       [](A&, const Session& s, Key) { return openDashboard(s); }},
  };
  return table;
}

std::vector<Hint> Account::hints(const Session& s) const {
  return ShownHints(bindings(), *this, s);
}

term::Cmd Account::load(const Session& s) {
  refresh(s);
  return nullptr;
}

void Account::refresh(const Session& s) {
  const std::string inUse = s.account.ID();
  const base::Time now = s.world->clock();
  std::vector<Row> rows;
  rows.reserve(s.cfg->Accounts.size());
  // Rows follow the store's order, and the in-use account is recognised by comparing ids.
  for (const auto& a : s.cfg->Accounts) {
    const std::string id = a.ID();
    const std::string host = config::Host(a.Server);
    rows.push_back(Row{
        .id = id,
        .cells = {id == inUse ? ui::Accent.Render(term::Symbols().dot) : std::string(),
                  ui::Clean(a.OrgName), ui::Clean(a.Email), ui::Clean(a.Role), ui::Clean(host),
                  ui::Until(a.ExpiresAt, now)},
        .search = searchText({a.OrgName, a.Email, host}),
    });
  }
  t.setRows(std::move(rows));
}

term::Cmd Account::update(const Session& s, const term::Msg& msg) {
  // Only key messages matter to this tab; any other message returns no command.
  const auto* key = std::any_cast<term::KeyMsg>(&msg);
  if (key == nullptr) return nullptr;
  // A key the table handles stops here, so the bindings only see keys the table leaves.
  if (TableKey tk = t.update(*key); tk.handled) return tk.cmd;
  return RunBinding(bindings(), *this, s, *key).cmd;
}

std::string Account::view(const Session& s, int width, int height) {
  const base::Time now = s.world->clock();
  const std::string sep = " " + term::Symbols().sep + " ";
  const std::string heading =
      "\n\n " + headingStyle.Render("ACCOUNTS ON THIS COMPUTER") + "  " +
      ui::Muted.Render("enter switches" + sep +
                       "stay signed in to several organizations or servers") +
      "\n\n";
  std::string top =
      "\n" +
      indent(ui::Card("", {{"Signed in as", signedInAs(s)},
                           {"Role", role(s)},
                           {"Organization", ui::Clean(s.account.OrgName)},
                           {"Plan", ui::Clean(s.account.Plan)},
                           {"Server", ui::Clean(config::Host(s.account.Server))},
                           {"Session", ui::Until(s.account.ExpiresAt, now) +
                                           ui::Muted.Render("  (sign in again when it ends)")}})) +
      heading;
  const std::string& path = s.cfg->path();
  // An empty config path is shown as a generic phrase instead of a blank.
  std::string where = path.empty() ? std::string("your config directory") : ui::Clean(path);
  std::string bottom = "\n\n " + ui::Faint.Render("Saved in " + where + " (readable only by you)");

  // The list comes first on a short screen: its title, the filter line and up to three
  // accounts, before the card (then one line) and the note under the list.
  const int accounts = static_cast<int>(t.visible().size());
  // Rows the table needs: its title, one to three accounts (at least one even when none match),
  // and the filter line while it is typed or set. With 5 visible accounts and a filter set, 1 + 3
  // + 1 = 5; with none visible and no filter, 1 + 1 = 2.
  const int wanted =
      1 + std::max(1, std::min(accounts, 3)) + (t.capturing() || !t.filterText().empty() ? 1 : 0);
  auto room = [&] { return height - lineBreaks(top) - lineBreaks(bottom); };
  // Each check recomputes the room from the current top and bottom: first the card becomes one
  // summary line, then the storage note goes, then only the heading is kept.
  if (room() < wanted) {
    top = "\n " + signedInAs(s) +
          ui::Muted.Render(sep + role(s) + sep + ui::Clean(config::Host(s.account.Server))) +
          heading;
  }
  if (room() < wanted) bottom.clear();
  if (room() < wanted) top = " " + headingStyle.Render("ACCOUNTS ON THIS COMPUTER") + "\n";
  // The table always gets at least one row, even when the height is smaller than the text around
  // it.
  return top + t.view(width, std::max(1, room())) + bottom;
}

}  // namespace tallybrook::tui

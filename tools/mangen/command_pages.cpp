/*
 * Builds one manual page per command by walking the command tree depth-first. add fills a Page
 * from the command's help, cuts the closing --help pointer, and lists the parent and the listed
 * children under SEE ALSO. The root's page also gets the fixed ENVIRONMENT, FILES and EXIT STATUS
 * sections. add then recurses into the children. Pages come out in pre-order, so each parent
 * precedes its children and the root is first.
 */
#include "command_pages.h"

#include "base/version.h"

namespace tallybrook::mangen {
namespace {

// An empty name counts as listed; the empty test also keeps the [0] index in range.
bool listed(const commands::Command& cmd) { return cmd.Name().empty() || cmd.Name()[0] != '_'; }

// What the program reads besides its arguments, and how it ends: on the root's page.
std::vector<TermSection> rootTerms() {
  // Only the root's page carries these sections. Render writes each entry as a bold term followed
  // by its text.
  return {
      {"ENVIRONMENT",
       {{"TALLYBROOK_CONFIG",
         "Full path of the configuration file, instead of the default under FILES."},
        {"TALLYBROOK_SERVER", "API server for login and signup when --server is not given."},
        {"TALLYBROOK_TOKEN",
         "A session token to act with instead of any saved account; --server names its server."},
        {"TALLYBROOK_ACCOUNT",
         "The saved account to act as (id, email or organization name) when --account is not "
         "given; the flag wins."},
        {"TALLYBROOK_INSECURE_STORAGE",
         "When set (to anything but 0 or false), new session tokens are kept in the "
         "configuration file instead of the system keyring."},
        {"TALLYBROOK_MOUSE",
         "0, off, no or false: the app leaves the mouse to the terminal (its own text selection) "
         "instead of taking clicks and the wheel."},
        {"NO_COLOR", "When set, output has no colours or other styling."},
        {"CI",
         "When not empty, nothing is asked, the app is not opened and no spinner is shown; a "
         "missing value fails with a message naming the flag to pass."}}},
      {"FILES",
       {{"$XDG_CONFIG_HOME/tallybrook/config.json",
         "The saved accounts and the current one (~/.config/tallybrook/config.json when "
         "XDG_CONFIG_HOME is not set), mode 0600 in a directory of mode 0700."},
        {"config.json.lock",
         "Beside the configuration file: the lock that orders programs changing it."},
        {"The system keyring",
         "Session tokens, kept through the Secret Service (GNOME Keyring, KWallet, KeePassXC) "
         "as \"Tallybrook session for\" followed by the account's id; the configuration file "
         "then holds none."}}},
      {"EXIT STATUS",
       {{"0", "Success."},
        {"1", "A failure, said in one line on standard error after \"✗\"."},
        {"130", "A form was cancelled or a confirmation answered No."}}},
  };
}

void add(const commands::Tree& tree, const commands::Command& cmd, const std::string& date,
         std::vector<Page>& pages) {
  Page page{.name = PageName(cmd),
            .summary = cmd.Definition().shortHelp,
            .help = tree.Help(cmd),
            .date = date,
            .source = "tallybrook " + std::string(base::kVersion)};
  // The help's closing pointer to --help becomes the SEE ALSO section.
  const size_t last = page.help.rfind("\nUse \"");
  // Resizing to last + 1 keeps the newline before "Use", so the help still ends with a line break.
  // When no such line exists, the help stays whole.
  if (last != std::string::npos) page.help.resize(last + 1);
  // The parent comes first in SEE ALSO, before the children in the order Children() returns them.
  if (cmd.Parent() != nullptr) page.seeAlso.push_back(PageName(*cmd.Parent()));
  if (cmd.Parent() == nullptr) page.terms = rootTerms();
  for (const auto& c : cmd.Children()) {
    if (!listed(*c)) continue;
    // Render treats a help section as COMMANDS only when every line names one of these, so
    // unlisted children must be left out here too.
    page.commands.push_back(c->Name());
    page.seeAlso.push_back(PageName(*c));
  }
  // The page is pushed before the recursion, which gives the pre-order. It is moved, so page is
  // not used after this line.
  pages.push_back(std::move(page));
  for (const auto& c : cmd.Children()) {
    // An unlisted child is skipped with its whole subtree, so its descendants get no pages either.
    if (listed(*c)) add(tree, *c, date, pages);
  }
}

}  // namespace

std::string PageName(const commands::Command& cmd) {
  std::string name = cmd.Path();
  // Only spaces change: "tallybrook api-keys create" becomes "tallybrook-api-keys-create".
  for (char& c : name) {
    if (c == ' ') c = '-';
  }
  return name;
}

std::vector<Page> CommandPages(commands::Tree& tree, const std::string& date) {
  std::vector<Page> pages;
  add(tree, tree.Root(), date, pages);
  return pages;
}

}  // namespace tallybrook::mangen

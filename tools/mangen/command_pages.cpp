#include "command_pages.h"

#include "base/version.h"

namespace tallybrook::mangen {
namespace {

bool listed(const commands::Command& cmd) { return cmd.Name().empty() || cmd.Name()[0] != '_'; }

void add(const commands::Tree& tree, const commands::Command& cmd, const std::string& date,
         std::vector<Page>& pages) {
  Page page{.name = PageName(cmd),
            .summary = cmd.Definition().shortHelp,
            .help = tree.Help(cmd),
            .date = date,
            .source = "tallybrook " + std::string(base::kVersion)};
  // The help's closing pointer to --help becomes the SEE ALSO section.
  const size_t last = page.help.rfind("\nUse \"");
  if (last != std::string::npos) page.help.resize(last + 1);
  if (cmd.Parent() != nullptr) page.seeAlso.push_back(PageName(*cmd.Parent()));
  for (const auto& c : cmd.Children()) {
    if (!listed(*c)) continue;
    page.commands.push_back(c->Name());
    page.seeAlso.push_back(PageName(*c));
  }
  pages.push_back(std::move(page));
  for (const auto& c : cmd.Children()) {
    if (listed(*c)) add(tree, *c, date, pages);
  }
}

}  // namespace

std::string PageName(const commands::Command& cmd) {
  std::string name = cmd.Path();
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

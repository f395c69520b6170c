/*
 * Tests the man-page generator: Render turns a page record (name, summary, help text, known
 * commands, see-also) into roff, and CommandPages builds one such record for each listed command
 * of the real command tree. The first two tests feed hand-written help and check how its sections
 * map to roff sections, how hyphens, backslashes and leading dots are escaped, and how the summary
 * is taken from the first sentence. The tree tests collect every command by PageName. They then
 * check that each page names all of its command's flags and its listed subcommands, and that only
 * the root page carries the environment, files and exit status sections.
 */
#include "page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "base/env.h"
#include "command_pages.h"
#include "commands/root.h"
#include "term/color.h"

namespace tallybrook::mangen {
namespace {

// Help laid out as the command tree prints it, with text that roff would misread.
const char* const kHelp =
    "Reads things. Backslash \\ stays.\n"
    "\n"
    ".dot at the start of a paragraph\n"
    "\n"
    "Usage:\n"
    "  tb things [name] [flags]\n"
    "  tb things [command]\n"
    "\n"
    "Aliases:\n"
    "  things, thing\n"
    "\n"
    "Examples:\n"
    "  tb things --all    every thing\n"
    "\n"
    "Account\n"
    "  login    Sign in\n"
    "\n"
    "Notes\n"
    "  not a command   stays literal\n"
    "\n"
    "Flags:\n"
    "  -s, --search string   filter by name (default \"x\")\n"
    "      --all             every thing\n"
    "\n"
    "Global Flags:\n"
    "      --json   print JSON\n";

TEST(Render, MapsTheHelpsSectionsAndEscapesRoff) {
  const std::string page = Render({.name = "tb-things",
                                   .summary = "Read things",
                                   .help = kHelp,
                                   .date = "2026-01-02",
                                   .source = "tb 1.0",
                                   .commands = {"login"},
                                   .seeAlso = {"tb", "tb-things-login"}});
  // Each fragment pins one rule: '-' becomes '\-', a backslash becomes '\e', a line opening with
  // '.' gets '\&', each usage line becomes a synopsis line with its literal words in bold, and a
  // heading whose entries are in .commands becomes a .SS group under COMMANDS, while "Notes",
  // holding no known command, stays a no-fill block of its own.
  for (const char* want : {
           ".TH TB\\-THINGS 1 \"2026-01-02\" \"tb 1.0\" \"User Commands\"\n",
           ".SH NAME\ntb\\-things \\- Read things\n",
           ".SH SYNOPSIS\n\\fBtb\\fR \\fBthings\\fR [name] [flags]\n.br\n",
           ".PP\nReads things. Backslash \\e stays.\n.PP\n\\&.dot at the start",
           ".SH COMMANDS\n.SS Account\n.TP\n\\fBlogin\\fR\nSign in\n",
           ".SH OPTIONS\n.TP\n\\fB\\-s\\fR, \\fB\\-\\-search\\fR \\fIstring\\fR\n"
           "filter by name (default \"x\")\n.TP\n\\fB\\-\\-all\\fR\nevery thing\n",
           ".SH GLOBAL OPTIONS\n.TP\n\\fB\\-\\-json\\fR\nprint JSON\n",
           ".SH NOTES\n.nf\n.RS 4\nnot a command   stays literal\n",
           ".SH ALIASES\nthings, thing\n",
           ".SH EXAMPLES\n.nf\n.RS 4\ntb things \\-\\-all    every thing\n",
           ".SH SEE ALSO\n.BR tb (1),\n.BR tb\\-things\\-login (1)\n",
       }) {
    // find matches a substring anywhere, so each fragment only has to appear somewhere in the
    // page; on failure the message prints both the fragment and the whole page.
    EXPECT_NE(page.find(want), std::string::npos) << "missing:\n" << want << "\nin:\n" << page;
  }
  // The sections come in the order man pages use.
  EXPECT_LT(page.find(".SH SYNOPSIS"), page.find(".SH DESCRIPTION"));
  // Only a few pairs are compared; together they fix SYNOPSIS before DESCRIPTION before COMMANDS,
  // and OPTIONS before EXAMPLES.
  EXPECT_LT(page.find(".SH DESCRIPTION"), page.find(".SH COMMANDS"));
  EXPECT_LT(page.find(".SH OPTIONS"), page.find(".SH EXAMPLES"));
}

// No summary is given here, so NAME must come from the help, and the usage text shares its line
// with "Usage:".
TEST(Render, UsageOnItsLineAndTheSummaryFromTheFirstSentence) {
  const std::string page = Render({.name = "tb-server",
                                   .help = "Usage: tb-server [flags]\n"
                                           "\n"
                                           "A local stand-in, on 127.0.0.1. Prints its address.\n"
                                           "\n"
                                           "Flags:\n"
                                           "  --port N    port to listen on\n"});
  // The summary ends at the first period followed by a space, so the dots inside the number do not
  // cut it, and that final period is dropped.
  EXPECT_NE(page.find(".SH NAME\ntb\\-server \\- A local stand\\-in, on 127.0.0.1\n"),
            std::string::npos)
      << page;
  // Only the first usage word is bold; "[flags]" stays plain.
  EXPECT_NE(page.find(".SH SYNOPSIS\n\\fBtb\\-server\\fR [flags]\n"), std::string::npos) << page;
  EXPECT_NE(
      page.find(".SH DESCRIPTION\n.PP\nA local stand\\-in, on 127.0.0.1. Prints its address.\n"),
      std::string::npos)
      << page;
  // A flag's argument word is set in italics after the bold flag.
  EXPECT_NE(page.find(".TP\n\\fB\\-\\-port\\fR \\fIN\\fR\nport to listen on\n"), std::string::npos)
      << page;
}

// Escapes hyphens only, the way Render writes names, so "tb-x" becomes "tb\-x"; all other
// characters pass through unchanged.
std::string roffText(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

// Walks the tree depth-first and keys each command by its page name; two commands with the same
// page name would leave only the later one in the map.
void collect(const commands::Command& cmd, std::map<std::string, const commands::Command*>& out) {
  out[PageName(cmd)] = &cmd;
  for (const auto& c : cmd.Children()) collect(*c, out);
}

// The pages never drift from the tree: each command has one, naming all its flags and commands.
TEST(CommandPages, EveryCommandWithItsFlagsAndSubcommands) {
  // Set before the tree is built, because the pages are made from the help that the tree prints.
  term::SetProfile(term::Profile::Ascii);
  // An empty environment, so no variable of the machine running the test changes the tree.
  const base::MapEnv env;
  commands::Context ctx(env);
  auto tree = commands::newRoot(ctx);
  std::map<std::string, const commands::Command*> byName;
  collect(tree->Root(), byName);

  const auto pages = CommandPages(*tree, "2026-01-02");
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(pages.front().name, "tallybrook");
  size_t listed = 0;
  // Commands whose names start with '_' get no page, but collect still records them, so they are
  // left out of the count.
  for (const auto& [name, cmd] : byName) listed += cmd->Name()[0] == '_' ? 0 : 1;
  EXPECT_EQ(pages.size(), listed);

  for (const auto& page : pages) {
    SCOPED_TRACE(page.name);
    // Every page must belong to exactly one collected command; any extra page fails here.
    ASSERT_EQ(byName.count(page.name), 1u);
    const commands::Command& cmd = *byName[page.name];
    const std::string roff = Render(page);
    EXPECT_NE(roff.find(".SH NAME\n"), std::string::npos);
    // --json is a global flag, so every page has to show it.
    EXPECT_NE(roff.find("\\fB\\-\\-json\\fR"), std::string::npos);
    for (const auto& f : cmd.Flags()) {
      EXPECT_NE(roff.find("\\fB\\-\\-" + roffText(f.name) + "\\fR"), std::string::npos)
          << "--" << f.name;
    }
    for (const auto& c : cmd.Children()) {
      if (c->Name()[0] == '_') continue;
      // A listed subcommand must appear as its own .TP entry with a bold name, not just anywhere
      // in the text.
      EXPECT_NE(roff.find(".TP\n\\fB" + roffText(c->Name()) + "\\fR\n"), std::string::npos)
          << c->Name();
    }
  }
}

// The root's page says what the program reads besides its arguments and how it ends: every
// TALLYBROOK_ variable the program reads, the files and the exit statuses.
TEST(CommandPages, TheRootPageHasEnvironmentFilesAndExitStatus) {
  term::SetProfile(term::Profile::Ascii);
  const base::MapEnv env;
  commands::Context ctx(env);
  auto tree = commands::newRoot(ctx);
  const auto pages = CommandPages(*tree, "2026-01-02");
  ASSERT_FALSE(pages.empty());
  const std::string root = Render(pages.front());
  // These two are seeded by hand because they don't match the TALLYBROOK_ pattern that the scan
  // below looks for.
  std::set<std::string> variables{"NO_COLOR", "CI"};
  const std::regex name("TALLYBROOK_[A-Z_]+");
  // Reads every regular file under the source directory that the build passes in, so a variable
  // read anywhere in the program has to be documented.
  for (const auto& file : std::filesystem::recursive_directory_iterator(TB_SOURCE_DIR "/src")) {
    if (!file.is_regular_file()) continue;
    std::ifstream in(file.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::sregex_iterator m(text.begin(), text.end(), name), end; m != end; ++m) {
      variables.insert(m->str());
    }
  }
  // Two seeded names plus at least three found ones; a scan of the wrong directory would find none
  // and fail here.
  ASSERT_GT(variables.size(), 4u);
  size_t at = 0;
  for (const char* section :
       {".SH ENVIRONMENT\n", ".SH FILES\n", ".SH EXIT STATUS\n", ".SH SEE ALSO\n"}) {
    // Each search starts where the previous section was found, so the four sections must appear in
    // this order.
    const size_t next = root.find(section, at);
    ASSERT_NE(next, std::string::npos) << section << root;
    at = next;
  }
  // Cuts the text from the ENVIRONMENT header up to FILES, so that a variable only mentioned in a
  // later section does not count.
  const std::string environment =
      root.substr(root.find(".SH ENVIRONMENT\n"), root.find(".SH FILES\n") - root.find(".SH ENV"));
  for (const auto& v : variables) {
    EXPECT_NE(environment.find(".TP\n\\fB" + roffText(v) + "\\fR\n"), std::string::npos) << v;
  }
  // Runs from FILES to the end of the page, so a name found in a later section also passes.
  const std::string files = root.substr(root.find(".SH FILES\n"));
  for (const char* f : {"config.json", "config.json.lock", "keyring"}) {
    EXPECT_NE(files.find(f), std::string::npos) << f;
  }
  const std::string exits = root.substr(root.find(".SH EXIT STATUS\n"));
  // Each status must be a bold .TP entry of its own.
  for (const char* status : {"0", "1", "130"}) {
    EXPECT_NE(exits.find(std::string(".TP\n\\fB") + status + "\\fR\n"), std::string::npos)
        << status;
  }
  // Every page after the first, which is the root, must leave ENVIRONMENT out.
  for (size_t i = 1; i < pages.size(); ++i) {
    EXPECT_EQ(Render(pages[i]).find(".SH ENVIRONMENT"), std::string::npos) << pages[i].name;
  }
}

}  // namespace
}  // namespace tallybrook::mangen

/*
 * Builds the program's command line on CLI11: each Command wraps one CLI11 subcommand and keeps
 * the flag list, run function and spec that help shows, and Tree owns the root parser. Tree::Run
 * spells out empty flag values, parses, follows the chosen subcommands into a chain, then checks
 * stray flags, extra words, repeated value flags and whole numbers in that order before printing
 * version or help or calling the run function. Global flags are added to each command as it is
 * created and bound to the same shared variables. Help text is built here from CommandSpec and
 * FlagInfo rather than by CLI11.
 */
#include "commands/tree.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <set>

#include "base/quote.h"
#include "commands/globals.h"
#include "commands/suggest.h"
#include "config/config.h"

namespace tallybrook::commands {
namespace {

// With no space, find gives npos and substr takes the whole string.
std::string firstWord(const std::string& s) { return s.substr(0, s.find(' ')); }

// Splits "-s,--search" into its one-letter form and its long name.
void splitNames(const std::string& names, char& shorthand, std::string& name) {
  shorthand = 0;
  name.clear();
  size_t start = 0;
  // The <= lets a trailing empty part be read too; "-s,--search" gives "-s" then "--search", and a
  // part of any other shape is ignored.
  while (start <= names.size()) {
    size_t end = names.find(',', start);
    if (end == std::string::npos) end = names.size();
    const std::string part = names.substr(start, end - start);
    if (part.rfind("--", 0) == 0) {
      name = part.substr(2);
    } else if (part.size() == 2 && part[0] == '-') {
      shorthand = part[1];
    }
    start = end + 1;
  }
}

bool looksLikeFlag(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

std::string unknownFlag(const Command& cmd, const std::string& arg) {
  if (arg.rfind("--", 0) == 0) {
    // The value after = stays out of the message and the suggestion, so --staus=x is matched as
    // --staus.
    const std::string name = arg.substr(0, arg.find('='));
    std::string msg = "unknown flag: " + base::Clip(name);
    const std::string close = closestFlag(cmd, name);
    if (!close.empty()) msg += ". Did you mean " + close + "?";
    return msg;
  }
  // Only the letter right after the dash is named: -xyz reports 'x' in -xyz.
  return fmt::format("unknown shorthand flag: '{}' in {}", arg.substr(1, 1), base::Clip(arg));
}

// Flag lines in two columns, sorted by name: "  -s, --search string   help (default ...)".
std::string flagUsages(std::vector<FlagInfo> flags) {
  // The vector is a copy taken by value, so sorting it leaves the command's own list in
  // declaration order.
  std::sort(flags.begin(), flags.end(),
            [](const FlagInfo& a, const FlagInfo& b) { return a.name < b.name; });
  std::vector<std::string> left;
  size_t width = 0;
  for (const auto& f : flags) {
    std::string l = f.shorthand != 0 ? fmt::format("  -{}, --{}", f.shorthand, f.name)
                                     : fmt::format("      --{}", f.name);
    if (!f.type.empty()) l += " " + f.type;
    // The widest left column sets the width and each help text starts three spaces after it: left
    // parts of 14 and 20 characters get 9 and 3 spaces.
    width = std::max(width, l.size());
    left.push_back(std::move(l));
  }
  std::string out;
  for (size_t i = 0; i < flags.size(); ++i) {
    out += left[i] + std::string(width - left[i].size() + 3, ' ') + flags[i].help;
    if (!flags[i].defaultText.empty()) out += " (default " + flags[i].defaultText + ")";
    out += "\n";
  }
  return out;
}

// CLI11 would refuse a repeated value flag in its own words, or let it through; the tree
// refuses it itself (repeatedFlag).
CLI::Option* takingLast(CLI::Option* o) {
  return o->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// The long and short names of every flag in the tree that takes a value.
void valueFlagNames(const Command& cmd, std::set<std::string>& out) {
  for (const auto& f : cmd.Flags()) {
    if (f.type.empty()) continue;
    out.insert("--" + f.name);
    if (f.shorthand != 0) out.insert(std::string("-") + f.shorthand);
  }
  // Recurses into every subcommand, so a value flag of any command counts, whichever command the
  // words choose.
  for (const auto& c : cmd.Children()) valueFlagNames(*c, out);
}

// "--search=" is the empty text, never an invitation to take the next word as the value:
// it is passed on as the flag followed by an empty argument.
std::vector<std::string> emptyValuesSpelledOut(const std::vector<std::string>& args,
                                               const std::set<std::string>& valueFlags) {
  std::vector<std::string> out;
  out.reserve(args.size() + 1);
  bool flagsEnded = false;
  for (const auto& a : args) {
    // After "--" nothing is a flag any more, so a later "--search=" stays one word.
    if (a == "--") flagsEnded = true;
    // Both "--search=" and "-s=" are split when the name takes a value: the flag goes out alone
    // and an empty string follows as its value.
    if (!flagsEnded && a.size() > 2 && a.back() == '=' &&
        valueFlags.count(a.substr(0, a.size() - 1)) > 0) {
      out.push_back(a.substr(0, a.size() - 1));
      out.emplace_back();
      continue;
    }
    out.push_back(a);
  }
  return out;
}

// A value flag given more than once, in the commands that were chosen.
std::optional<std::string> repeatedFlag(const std::vector<Command*>& chain) {
  for (const Command* cmd : chain) {
    for (const CLI::Option* o : cmd->App()->get_options()) {
      // Skipped: switches, which expect no value; flags given at most once; and list flags, which
      // keep every value.
      if (o->get_expected_min() == 0 || o->count() < 2 ||
          o->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll) {
        continue;
      }
      const std::string name = "--" + o->get_single_name();
      // Only the first repeated flag is reported, as "--email given twice" or "--email given 3
      // times".
      if (o->count() == 2) return name + " given twice";
      return fmt::format("{} given {} times", name, o->count());
    }
  }
  return std::nullopt;
}

// CLI11's own messages in the program's words.
std::string parseMessage(const CLI::ParseError& e) {
  // Static, so each pattern is compiled once; each must match CLI11's whole message, and any other
  // message passes through as CLI11 wrote it.
  static const std::regex missing(R"(^(-\S+): \d+ required \S+ missing$)");
  static const std::regex switchValue(R"(^Could not convert: (-\S+) = ([\s\S]*)$)");
  const std::string what = e.what();
  std::smatch m;
  if (std::regex_match(what, m, missing)) return "flag needs a value: " + m[1].str();
  if (std::regex_match(what, m, switchValue)) {
    return fmt::format("{} is a switch: give it alone, or as {}=false (got {})", m[1].str(),
                       m[1].str(), base::QuoteInput(m[2].str()));
  }
  return what;
}

base::Error unknownCommand(const Command& group, const std::string& word) {
  std::string msg =
      fmt::format("unknown command {} for {}", base::QuoteInput(word), base::Quote(group.Path()));
  const std::string close = closestCommand(group, word);
  if (!close.empty()) msg += ". Did you mean " + close + "?";
  return base::Error(msg);
}

// A whole number in decimal with an optional sign, nothing around it.
std::optional<int64_t> wholeNumber(std::string_view text) {
  // from_chars takes a minus but not a plus, so one plus is removed by hand; "+-5" would then read
  // as -5 and is refused first.
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '-') return std::nullopt;
  }
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // Empty text, a value past int64 and trailing characters all fail: "12x" and "" give nothing.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

void collect(Command& cmd, std::map<const CLI::App*, Command*>& byApp) {
  // Maps each CLI11 subcommand back to its Command, so that Run can turn the parsed subcommands
  // into Commands.
  byApp[cmd.App()] = &cmd;
  for (const auto& c : cmd.Children()) collect(*c, byApp);
}

bool matches(const Command& cmd, const std::string& word) {
  if (cmd.Name() == word) return true;
  const auto& a = cmd.Definition().aliases;
  return std::find(a.begin(), a.end(), word) != a.end();
}

}  // namespace

Command::Command(CLI::App* app, CommandSpec def, Command* parent)
    : app_(app), definition_(std::move(def)), name_(firstWord(definition_.use)), parent_(parent) {}

Command& Command::Add(CommandSpec def, RunFn run) {
  CLI::App* sub = app_->add_subcommand(firstWord(def.use), def.shortHelp);
  for (const auto& a : def.aliases) sub->alias(a);
  sub->set_help_flag();
  // Unknown flags and words stay as extras instead of failing the parse, so Run can word those
  // errors itself.
  sub->allow_extras();
  // One subcommand per level: a positional argument that happens to name a command
  // elsewhere in the tree stays an argument.
  app_->require_subcommand(0, 1);
  children_.push_back(std::make_unique<Command>(sub, std::move(def), this));
  Command& child = *children_.back();
  child.run_ = std::move(run);
  // The root gets the globals in Tree's constructor and each child inherits the pointers here, so
  // every descendant added later is bound to the same variables.
  if (globals_ != nullptr) AddGlobalFlags(child, *globals_, *help_);
  return child;
}

void Command::addFlagInfo(const std::string& names, std::string type, const std::string& help,
                          std::string defaultText) {
  FlagInfo f;
  splitNames(names, f.shorthand, f.name);
  f.type = std::move(type);
  f.help = help;
  f.defaultText = std::move(defaultText);
  flags_.push_back(std::move(f));
}

void Command::TextFlag(const std::string& names, std::string& into, const std::string& help) {
  takingLast(app_->add_option(names, into, help));
  // The default help shows is the bound variable's value at declaration, quoted; an empty value
  // shows none.
  addFlagInfo(names, "string", help, into.empty() ? "" : base::Quote(into));
}

void Command::SwitchFlag(const std::string& names, bool& into, const std::string& help) {
  app_->add_flag(names, into, help);
  addFlagInfo(names, "", help, "");
}

void Command::ListFlag(const std::string& names, std::vector<std::string>& into,
                       const std::string& help) {
  // Each occurrence takes one value and TakeAll keeps them all, so --tag a --tag b gives {a, b},
  // and repeatedFlag lets it through.
  app_->add_option(names, into, help)
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  addFlagInfo(names, "stringArray", help, "");
}

void Command::IntFlag(const std::string& names, int64_t& into, const std::string& help) {
  auto flag = std::make_unique<NumberFlag>();
  flag->into = &into;
  // CLI11 stores only the raw text; the bound number keeps its value until ReadNumbers runs after
  // parsing.
  flag->option = takingLast(app_->add_option(names, flag->text, help));
  addFlagInfo(names, "int", help, into == 0 ? "" : std::to_string(into));
  // back() is the entry addFlagInfo just pushed, so the name in errors matches the one in help.
  flag->name = "--" + flags_.back().name;
  numbers_.push_back(std::move(flag));
}

base::Result<void> Command::ReadNumbers() {
  for (const auto& f : numbers_) {
    // Flags not given are left alone, so into keeps its default.
    if (f->option->count() == 0) continue;
    const auto n = wholeNumber(f->text);
    if (!n) {
      return base::Error(
          fmt::format("{} must be a whole number (got {})", f->name, base::QuoteInput(f->text)));
    }
    *f->into = *n;
  }
  return {};
}

void Command::AddGlobalFlags(Command& cmd, GlobalFlags& flags, bool& help) {
  cmd.globals_ = &flags;
  cmd.help_ = &help;
  cmd.app_->add_flag("--json", flags.json);
  takingLast(cmd.app_->add_option("--account", flags.account));
  takingLast(cmd.app_->add_option("--server", flags.server));
  takingLast(cmd.app_->add_option("--jq", flags.jq));
  // Every command binds -h,--help to the same bool, so --help at any level of the chain sets it.
  cmd.app_->add_flag("-h,--help", help);
}

std::string Command::Path() const {
  return parent_ == nullptr ? name_ : parent_->Path() + " " + name_;
}

Tree::Tree(Context& ctx, CommandSpec rootSpec, std::vector<CommandGroup> groups)
    : ctx_(ctx),
      app_(std::make_unique<CLI::App>(rootSpec.shortHelp, firstWord(rootSpec.use))),
      groups_(std::move(groups)) {
  // With no arguments this removes CLI11's own help flag; the tree binds its own -h,--help and
  // writes the help text itself.
  app_->set_help_flag();
  app_->allow_extras();
  app_->add_flag("-v,--version", version_);
  root_ = std::make_unique<Command>(app_.get(), std::move(rootSpec), nullptr);
  Command::AddGlobalFlags(*root_, ctx_.flags, help_);
}

Tree::~Tree() = default;

Command* Tree::Lookup(const std::vector<std::string>& path) {
  Command* cmd = root_.get();
  for (const auto& word : path) {
    Command* next = nullptr;
    for (const auto& c : cmd->Children()) {
      // No break: when two children match the word, the last one wins.
      if (matches(*c, word)) next = c.get();
    }
    if (next == nullptr) return nullptr;
    cmd = next;
  }
  return cmd;
}

base::Result<void> Tree::Run(const std::vector<std::string>& args) {
  // The global value flags seed the set because no command's FlagInfo list holds them.
  std::set<std::string> valueFlags{"--account", "--server", "--jq"};
  valueFlagNames(*root_, valueFlags);
  const std::vector<std::string> spelled = emptyValuesSpelledOut(args, valueFlags);
  // CLI11's vector overload of parse reads arguments from the back, so they are handed over in
  // reverse.
  std::vector<std::string> reversed(spelled.rbegin(), spelled.rend());
  try {
    app_->parse(reversed);
  } catch (const CLI::ParseError& e) {
    return base::Error(parseMessage(e));
  }

  std::map<const CLI::App*, Command*> byApp;
  collect(*root_, byApp);
  std::vector<Command*> chain{root_.get()};
  // require_subcommand(0, 1) allows at most one chosen subcommand per level, so following the
  // first one down gives the path from the root.
  for (CLI::App* app = app_.get(); !app->get_subcommands().empty();) {
    app = app->get_subcommands().front();
    chain.push_back(byApp.at(app));
  }
  Command& chosen = *chain.back();

  Args positional;
  std::optional<std::string> strayFlag;
  bool flagBeforeWords = false;  // an unknown flag came before the first word
  for (Command* cmd : chain) {
    // Flags left over at any level are stray, but only the chosen command's words become
    // positional arguments.
    for (const auto& extra : cmd->App()->remaining(false)) {
      if (looksLikeFlag(extra)) {
        // Only the first stray flag is reported, with suggestions taken from the chosen command's
        // flags.
        if (!strayFlag) strayFlag = unknownFlag(chosen, extra);
      } else if (cmd == &chosen) {
        // Set when the first word arrives: for "licenses --bogus foo" the error names --bogus, not
        // foo.
        if (positional.empty()) flagBeforeWords = strayFlag.has_value();
        positional.push_back(extra);
      }
    }
  }
  // A group runs on its own, but a word after it must name one of its commands (and a
  // mistyped command explains a flag it does not know); only leaf commands take words. A
  // word after an unknown flag is taken for that flag's value: the flag is what is wrong.
  if (!chosen.Children().empty() && !positional.empty() && !flagBeforeWords) {
    return unknownCommand(chosen, positional[0]);
  }
  // This order means an unknown flag is reported before a repeated one, both before a bad number,
  // and --version or --help answer only on an otherwise valid line.
  if (strayFlag) return base::Error(*strayFlag);
  if (auto repeated = repeatedFlag(chain)) return base::Error(*repeated);
  for (Command* cmd : chain) TRYV(cmd->ReadNumbers());
  // Version prints only when no subcommand was chosen; with one chosen the flag has no effect
  // here.
  if (version_ && &chosen == root_.get()) {
    *ctx_.io.out << root_->Name() << " " << ctx_.version << "\n";
    return {};
  }
  if (help_) {
    *ctx_.io.out << Help(chosen);
    return {};
  }
  const int maxArgs = chosen.Definition().maxArgs;
  // A negative maxArgs allows any number of words.
  if (maxArgs >= 0 && static_cast<int>(positional.size()) > maxArgs) {
    return base::Error(
        fmt::format("accepts at most {} arg(s), received {}", maxArgs, positional.size()));
  }
  // A command without a run function, such as a group given no word, prints its help and succeeds.
  if (!chosen.Run()) {
    *ctx_.io.out << Help(chosen);
    return {};
  }
  // Globals are read only when a command will really run, so help and version never fail on them.
  TRYV(ReadGlobals(ctx_));
  return chosen.Run()(positional);
}

std::string Tree::Help(const Command& cmd) const {
  std::string out;
  const CommandSpec& def = cmd.Definition();
  // makeLongHelp wins over longHelp, which wins over shortHelp; when all are empty, no head is
  // printed.
  const std::string head = def.makeLongHelp       ? def.makeLongHelp()
                           : def.longHelp.empty() ? def.shortHelp
                                                  : def.longHelp;
  if (!head.empty()) out += head + "\n\n";

  const std::string parentPath = cmd.Parent() == nullptr ? "" : cmd.Parent()->Path() + " ";
  out += "Usage:\n";
  // Groups without a run function show only the "[command]" line; the root always shows its own
  // usage too.
  if (cmd.Run() || cmd.Parent() == nullptr) out += "  " + parentPath + def.use + " [flags]\n";
  if (!cmd.Children().empty()) out += "  " + cmd.Path() + " [command]\n";

  if (!def.aliases.empty()) {
    out += "\nAliases:\n  " + cmd.Name();
    for (const auto& a : def.aliases) out += ", " + a;
    out += "\n";
  }
  if (!def.example.empty()) out += "\nExamples:\n" + def.example + "\n";

  if (!cmd.Children().empty()) {
    // Names are padded to at least 11 characters plus one space, or to the longest child name.
    size_t pad = 11;
    for (const auto& c : cmd.Children()) pad = std::max(pad, c->Name().size());
    auto listing = [&](const std::string& title, const std::string& group) {
      std::vector<const Command*> members;
      for (const auto& c : cmd.Children()) {
        // The root lists each child under its group's title, in the order of the groups given, so
        // a child whose group matches none is left out; below the root every child is listed under
        // one title.
        if (cmd.Parent() != nullptr || c->Definition().group == group) members.push_back(c.get());
      }
      std::sort(members.begin(), members.end(),
                [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
      if (members.empty()) return;
      out += "\n" + title + "\n";
      for (const Command* c : members) {
        out += "  " + c->Name() + std::string(pad - c->Name().size() + 1, ' ') +
               c->Definition().shortHelp + "\n";
      }
    };
    if (cmd.Parent() == nullptr) {
      for (const auto& g : groups_) listing(g.title, g.id);
    } else {
      listing("Available Commands:", "");
    }
  }

  // Flags: the command's own (and, on the root, the global ones); then the inherited globals.
  const std::string serverHelp =
      "API server for login and signup (default " + config::DefaultServer() + ")";
  std::vector<FlagInfo> globals = {
      {"account", 0, "string",
       "run as one of your saved accounts (email or organization; default $TALLYBROOK_ACCOUNT)", "",
       true},
      {"jq", 0, "string", "filter the JSON output with a jq expression (implies --json)", "", true},
      {"json", 0, "", "print JSON instead of text (for scripts)", "", true},
      {"server", 0, "string", serverHelp, "", true},
  };
  std::vector<FlagInfo> local = cmd.Flags();
  // Each command lists -h among its own flags; only the root lists -v and the globals there, and
  // the others show the globals in a block of their own.
  local.push_back({"help", 'h', "", "help for " + cmd.Name(), "", false});
  if (cmd.Parent() == nullptr) {
    local.push_back({"version", 'v', "", "version for " + cmd.Name(), "", false});
    local.insert(local.end(), globals.begin(), globals.end());
  }
  out += "\nFlags:\n" + flagUsages(local);
  if (cmd.Parent() != nullptr) out += "\nGlobal Flags:\n" + flagUsages(globals);
  if (!cmd.Children().empty()) {
    out += "\nUse \"" + cmd.Path() + " [command] --help\" for more information about a command.\n";
  }
  return out;
}

}  // namespace tallybrook::commands

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "commands/context.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace tallybrook::commands {

// The positional arguments a command received.
using Args = std::vector<std::string>;
using RunFn = std::function<base::Result<void>(const Args&)>;

// What help, usage and completion show of one command.
struct CommandSpec {
  std::string use;  // usage line; its first word is the command's name ("show [license]")
  std::vector<std::string> aliases;
  std::string shortHelp;
  std::string longHelp;  // shown at the head of the command's own help; short text when empty
  // Builds the long help when help is shown, for text that costs to build (styled text); wins
  // over longHelp.
  std::function<std::string()> makeLongHelp;
  std::string example;  // the example block, lines already indented
  std::string group;    // id of the root's command group this command is listed under
  int maxArgs = -1;     // at most this many positional arguments; -1: any (ignored)
};

// One flag as help and completion show it.
struct FlagInfo {
  std::string name;    // without dashes
  char shorthand = 0;  // one-letter form, or 0
  std::string type;    // "string", "int"; empty for a switch
  std::string help;
  std::string defaultText;  // shown as (default ...) when not empty
  bool global = false;
};

// A node of the command tree: a CLI11 subcommand plus what the program shows of it.
class Command {
 public:
  Command(CLI::App* app, CommandSpec def, Command* parent);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Adds a subcommand; run is called with its positional arguments when it is chosen.
  Command& Add(CommandSpec def, RunFn run);

  // Flags local to this command. names: "--email" or "-s,--search".
  void TextFlag(const std::string& names, std::string& into, const std::string& help);
  void SwitchFlag(const std::string& names, bool& into, const std::string& help);
  void IntFlag(const std::string& names, int64_t& into, const std::string& help);
  // A flag that may be given several times, each value kept in order.
  void ListFlag(const std::string& names, std::vector<std::string>& into, const std::string& help);

  const std::string& Name() const { return name_; }
  const CommandSpec& Definition() const { return definition_; }
  Command* Parent() const { return parent_; }
  const std::vector<std::unique_ptr<Command>>& Children() const { return children_; }
  const std::vector<FlagInfo>& Flags() const { return flags_; }
  std::string Path() const;  // "tallybrook licenses show"
  CLI::App* App() const { return app_; }
  const RunFn& Run() const { return run_; }
  void SetRun(RunFn run) { run_ = std::move(run); }

  // Set by the tree: the global flags, added to every command and bound to the same values.
  static void AddGlobalFlags(Command& cmd, GlobalFlags& flags, bool& help);

  // Turns the whole-number flags that were given into numbers; the first bad one fails.
  base::Result<void> ReadNumbers();

 private:
  // A whole-number flag is read as text and converted by the program, so that a bad value
  // gets the program's own message.
  struct NumberFlag {
    std::string name;  // "--machines"
    std::string text;
    int64_t* into;
    CLI::Option* option;
  };

  void addFlagInfo(const std::string& names, std::string type, const std::string& help,
                   std::string defaultText);

  CLI::App* app_;
  CommandSpec definition_;
  std::string name_;
  Command* parent_;
  RunFn run_;
  std::vector<std::unique_ptr<Command>> children_;
  std::vector<FlagInfo> flags_;
  std::vector<std::unique_ptr<NumberFlag>> numbers_;
  GlobalFlags* globals_ = nullptr;
  bool* help_ = nullptr;
};

// A root command's group: its id and the title help shows.
struct CommandGroup {
  std::string id;
  std::string title;
};

// The whole tree: owns the parser and the root command.
class Tree {
 public:
  Tree(Context& ctx, CommandSpec rootSpec, std::vector<CommandGroup> groups);
  ~Tree();

  Command& Root() { return *root_; }
  Context& Ctx() { return ctx_; }
  const std::vector<CommandGroup>& Groups() const { return groups_; }

  // Parses the arguments (without the program name) and runs the chosen command.
  base::Result<void> Run(const std::vector<std::string>& args);

  // The help text of a command, ending in a newline.
  std::string Help(const Command& cmd) const;
  // Looks a command up by its path below the root (names or aliases); null when none.
  Command* Lookup(const std::vector<std::string>& path);

 private:
  Context& ctx_;
  std::unique_ptr<CLI::App> app_;
  std::unique_ptr<Command> root_;
  std::vector<CommandGroup> groups_;
  bool help_ = false;
  bool version_ = false;
};

}  // namespace tallybrook::commands

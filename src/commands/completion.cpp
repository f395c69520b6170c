#include "commands/completion.h"

#include <fmt/format.h>

#include <ostream>
#include <vector>

namespace tallybrook::commands {
namespace {

// A command with its canonical path ("/licenses/show") and everything completed after it.
struct Node {
  std::string path;
  const Command* cmd;
};

void walk(const Command& cmd, const std::string& path, std::vector<Node>& out) {
  out.push_back({path, &cmd});
  for (const auto& c : cmd.Children()) walk(*c, path + "/" + c->Name(), out);
}

std::vector<Node> nodes(const Command& root) {
  std::vector<Node> out;
  walk(root, "", out);
  return out;
}

// Every flag a command accepts, as completion offers them: local ones, then the globals.
std::vector<std::string> flagWords(const Command& cmd) {
  std::vector<std::string> words;
  for (const auto& f : cmd.Flags()) {
    words.push_back("--" + f.name);
    if (f.shorthand != 0) words.push_back(std::string("-") + f.shorthand);
  }
  for (const char* g : {"--json", "--account", "--server", "--help"}) words.emplace_back(g);
  if (cmd.Parent() == nullptr) words.emplace_back("--version");
  return words;
}

std::string singleQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The case arms that follow the command path word by word, aliases mapped to the name.
std::string pathArms(const std::vector<Node>& all, const std::string& indent) {
  std::string arms;
  for (const auto& n : all) {
    for (const auto& c : n.cmd->Children()) {
      std::vector<std::string> names{c->Name()};
      names.insert(names.end(), c->Definition().aliases.begin(), c->Definition().aliases.end());
      std::vector<std::string> patterns;
      for (const auto& name : names) patterns.push_back("\"" + n.path + "/" + name + "\"");
      std::string alt;
      for (const auto& p : patterns) alt += (alt.empty() ? "" : "|") + p;
      arms += fmt::format("{}{}) path=\"{}/{}\" ;;\n", indent, alt, n.path, c->Name());
    }
  }
  return arms;
}

}  // namespace

std::string BashCompletion(const Command& root) {
  const auto all = nodes(root);
  const std::string fn = "_" + root.Name() + "_complete";
  std::string words;
  for (const auto& n : all) {
    std::vector<std::string> w;
    for (const auto& c : n.cmd->Children()) w.push_back(c->Name());
    auto flags = flagWords(*n.cmd);
    w.insert(w.end(), flags.begin(), flags.end());
    words += fmt::format("    \"{}\") words={} ;;\n", n.path, singleQuoted(joined(w)));
  }
  return fmt::format(
      "# bash completion for {0}\n"
      "# Load it with: source <({0} completion bash)\n"
      "{1}() {{\n"
      "  local cur=\"${{COMP_WORDS[COMP_CWORD]}}\" path=\"\" words=\"\" i\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    case \"$path/${{COMP_WORDS[i]}}\" in\n"
      "{2}"
      "    esac\n"
      "  done\n"
      "  case \"$path\" in\n"
      "{3}"
      "  esac\n"
      "  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
      "}}\n"
      "complete -o default -F {1} {0}\n",
      root.Name(), fn, pathArms(all, "      "), words);
}

std::string ZshCompletion(const Command& root) {
  const auto all = nodes(root);
  std::string arms;
  for (const auto& n : all) {
    std::string cmds;
    for (const auto& c : n.cmd->Children()) {
      cmds += " " + singleQuoted(c->Name() + ":" + c->Definition().shortHelp);
    }
    arms += fmt::format("    \"{}\") cmds=({}); flags=({}) ;;\n", n.path, cmds,
                        joined(flagWords(*n.cmd)));
  }
  return fmt::format(
      "#compdef {0}\n"
      "# zsh completion for {0}\n"
      "# Load it with: source <({0} completion zsh); compdef _{0} {0}\n"
      "_{0}() {{\n"
      "  local path=\"\" i\n"
      "  local -a cmds flags\n"
      "  for ((i = 2; i < CURRENT; i++)); do\n"
      "    case \"$path/${{words[i]}}\" in\n"
      "{1}"
      "    esac\n"
      "  done\n"
      "  case \"$path\" in\n"
      "{2}"
      "  esac\n"
      "  if [[ ${{words[CURRENT]}} == -* ]]; then\n"
      "    compadd -- $flags\n"
      "  elif (( ${{#cmds}} )); then\n"
      "    _describe 'command' cmds\n"
      "  else\n"
      "    _files\n"
      "  fi\n"
      "}}\n"
      "if [[ $zsh_eval_context[-1] == loadautofunc ]]; then\n"
      "  _{0} \"$@\"\n"
      "else\n"
      "  compdef _{0} {0}\n"
      "fi\n",
      root.Name(), pathArms(all, "      "), arms);
}

std::string FishCompletion(const Command& root) {
  const auto all = nodes(root);
  const std::string name = root.Name();
  std::string out = fmt::format(
      "# fish completion for {0}\n"
      "# Load it with: {0} completion fish | source\n"
      "function __{0}_path\n"
      "    set -l path ''\n"
      "    for w in (commandline -opc)[2..-1]\n"
      "        switch \"$path/$w\"\n",
      name);
  for (const auto& n : all) {
    for (const auto& c : n.cmd->Children()) {
      std::string pats;
      pats += " " + singleQuoted(n.path + "/" + c->Name());
      for (const auto& a : c->Definition().aliases) pats += " " + singleQuoted(n.path + "/" + a);
      out += fmt::format("            case{}\n                set path '{}/{}'\n", pats, n.path,
                         c->Name());
    }
  }
  out += "        end\n    end\n    echo $path\nend\n";
  out += fmt::format("complete -c {} -f\n", name);
  for (const auto& n : all) {
    const std::string cond = fmt::format("-n \"test (__{}_path) = '{}'\"", name, n.path);
    for (const auto& c : n.cmd->Children()) {
      out += fmt::format("complete -c {} {} -a {} -d {}\n", name, cond, c->Name(),
                         singleQuoted(c->Definition().shortHelp));
    }
    for (const auto& f : n.cmd->Flags()) {
      out += fmt::format("complete -c {} {} -l {}{}{} -d {}\n", name, cond, f.name,
                         f.shorthand != 0 ? std::string(" -s ") + f.shorthand : "",
                         f.type.empty() ? "" : " -r", singleQuoted(f.help));
    }
  }
  out += fmt::format(
      "complete -c {0} -l json -d 'print JSON instead of text (for scripts)'\n"
      "complete -c {0} -l account -r -d 'run as one of your saved accounts (email or "
      "organization)'\n"
      "complete -c {0} -l server -r -d 'API server for login and signup'\n"
      "complete -c {0} -s h -l help -d 'show help'\n",
      name);
  return out;
}

void completionCmd(Command& root, Context& ctx) {
  Command& completion = root.Add(
      {.use = "completion",
       .shortHelp = "Generate the autocompletion script for the specified shell",
       .longHelp = "Generate the autocompletion script for " + root.Name() +
                   " for the specified shell.\nSee each sub-command's help for details on how "
                   "to use the generated script.",
       .group = "account",
       .maxArgs = 0},
      nullptr);
  struct Shell {
    const char* name;
    std::string (*generate)(const Command&);
    const char* load;
  };
  static const Shell shells[] = {
      {"bash", BashCompletion, "  source <(tallybrook completion bash)"},
      {"zsh", ZshCompletion,
       "  source <(tallybrook completion zsh); compdef _tallybrook tallybrook"},
      {"fish", FishCompletion, "  tallybrook completion fish | source"},
  };
  for (const Shell& shell : shells) {
    completion.Add(
        {.use = shell.name,
         .shortHelp = fmt::format("Generate the autocompletion script for {}", shell.name),
         .example = shell.load,
         .maxArgs = 0},
        [&root, &ctx, &shell](const Args&) -> base::Result<void> {
          *ctx.io.out << shell.generate(root);
          return {};
        });
  }
}

}  // namespace tallybrook::commands

/*
 * Builds the bash, zsh and fish completion scripts and adds a "completion" command with one
 * subcommand per shell that prints its script. Each script is an fmt template filled with the root
 * command's name ({0}) and the completion word ({1}); doubled braces are literal braces, not
 * placeholders. The script passes the words typed so far to the program after that word and turns
 * each output line, a value with an optional tab and description, into the shell's own candidates,
 * so the scripts hold no command list of their own.
 */
#include "commands/completion.h"

#include <fmt/format.h>

#include <ostream>

#include "commands/complete.h"

namespace tallybrook::commands {

// The scripts are thin: the program itself answers what may come next (`__complete`), so the
// shells agree with the parser and can offer what only the saved accounts and the server know.

std::string BashCompletion(const Command& root) {
  // Words 1 through COMP_CWORD, including the one under the cursor, are rejoined where bash split
  // at "=", so "--product=Ab" reaches the program as one word. Each reply is cut at the tab, which
  // drops the description, and quoted with %q. Only a single reply ending in "/" turns off the
  // trailing blank.
  return fmt::format(
      "# bash completion for {0}\n"
      "# Load it with: source <({0} completion bash)\n"
      "_{0}_complete() {{\n"
      "  local i w line c words=()\n"
      "  for ((i = 1; i <= COMP_CWORD; i++)); do\n"
      "    w=\"${{COMP_WORDS[i]}}\"\n"
      "    # bash splits --flag=value at \"=\"; the program wants the word whole.\n"
      "    if ((${{#words[@]}})) && [[ $w == \"=\" || ${{COMP_WORDS[i-1]}} == \"=\" ]]; then\n"
      "      words[${{#words[@]}}-1]+=\"$w\"\n"
      "    else\n"
      "      words+=(\"$w\")\n"
      "    fi\n"
      "  done\n"
      "  COMPREPLY=()\n"
      "  while IFS= read -r line; do\n"
      "    c=\"${{line%%$'\\t'*}}\"\n"
      "    # Readline replaces only what follows the \"=\": the replies hold the value alone.\n"
      "    if [[ ${{words[${{#words[@]}}-1]}} == --*=* ]]; then\n"
      "      printf -v c '%q' \"${{c#*=}}\"\n"
      "    else\n"
      "      printf -v c '%q' \"$c\"\n"
      "    fi\n"
      "    COMPREPLY+=(\"$c\")\n"
      "  done < <({0} {1} \"${{words[@]}}\" 2>/dev/null)\n"
      "  # A folder alone is completed further: no blank after its \"/\".\n"
      "  if ((${{#COMPREPLY[@]}} == 1)) && [[ ${{COMPREPLY[0]}} == */ ]]; then\n"
      "    compopt -o nospace 2>/dev/null\n"
      "  fi\n"
      "  return 0\n"
      "}}\n"
      "complete -F _{0}_complete {0}\n",
      root.Name(), kCompleteWord);
}

std::string ZshCompletion(const Command& root) {
  // The words from the second through the cursor's are unquoted with (@Q), and the output is split
  // into lines with (@f). Colons in values are escaped because _describe splits a value from its
  // description at the first unescaped colon. Folders get their own _describe call with -S '' so
  // no blank follows them.
  return fmt::format(
      "#compdef {0}\n"
      "# zsh completion for {0}\n"
      "# Load it with: source <({0} completion zsh); compdef _{0} {0}\n"
      "_{0}() {{\n"
      "  local line value\n"
      "  local -a described folders\n"
      "  for line in \"${{(@f)$({0} {1} \"${{(@Q)words[2,CURRENT]}}\" 2>/dev/null)}}\"; do\n"
      "    [[ -n $line ]] || continue\n"
      "    value=${{line%%$'\\t'*}}\n"
      "    # A folder is completed further: no blank after its \"/\".\n"
      "    if [[ $value == */ ]]; then\n"
      "      folders+=(\"${{value//:/\\\\:}}\")\n"
      "    elif [[ $line == *$'\\t'* ]]; then\n"
      "      described+=(\"${{value//:/\\\\:}}:${{line#*$'\\t'}}\")\n"
      "    else\n"
      "      described+=(\"${{value//:/\\\\:}}\")\n"
      "    fi\n"
      "  done\n"
      "  local ret=1\n"
      "  (( ${{#folders}} )) && _describe -t values {0} folders -S '' && ret=0\n"
      "  (( ${{#described}} )) && _describe -t values {0} described && ret=0\n"
      "  return ret\n"
      "}}\n"
      "if [[ $zsh_eval_context[-1] == loadautofunc ]]; then\n"
      "  _{0} \"$@\"\n"
      "else\n"
      "  compdef _{0} {0}\n"
      "fi\n",
      root.Name(), kCompleteWord);
}

std::string FishCompletion(const Command& root) {
  // commandline -opc gives the tokens before the cursor, the program name is dropped, and
  // commandline -ct adds the current token, which may be empty. The -f option keeps fish from
  // adding file names of its own.
  return fmt::format(
      "# fish completion for {0}\n"
      "# Load it with: {0} completion fish | source\n"
      "function __{0}_complete\n"
      "    set -l words (commandline -opc)\n"
      "    set -e words[1]\n"
      "    {0} {1} $words (commandline -ct) 2>/dev/null\n"
      "end\n"
      "complete -c {0} -f -a '(__{0}_complete)'\n",
      root.Name(), kCompleteWord);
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
  // The load line becomes each subcommand's example. The generator takes the root, so the script
  // is built from its name when the subcommand runs.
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

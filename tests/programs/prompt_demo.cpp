// A small command that asks the way the real commands do (a confirmation, or a two-page form)
// and reports its outcome the way the program's entry does. The pseudo-terminal tests run it.
//
//   prompt_demo confirm   asks "Revoke ...?"; prints "Revoked." on Yes
//   prompt_demo form      asks name, password and type, then days unless perpetual; prints them

#include <cstdio>
#include <iostream>
#include <string>

#include "base/env.h"
#include "base/io.h"
#include "commands/context.h"
#include "commands/prompt.h"
#include "term/color.h"
#include "term/form.h"
#include "ui/palette.h"

namespace base = tallybrook::base;
namespace commands = tallybrook::commands;
namespace ui = tallybrook::ui;

namespace {

base::Result<void> askForm(commands::Context& ctx) {
  if (!commands::interactive(ctx)) {
    return base::Error("--name and --type are required when not running in a terminal");
  }
  std::string name, password, type = "SUBSCRIPTION", days = "365";
  term::Group first({
      term::NewNote()->Title("New policy")->Description("Terms for every license under it."),
      term::NewInput()
          ->Title("Name")
          ->Placeholder("Pro")
          ->Validate(commands::notEmpty("Name"))
          ->Value(&name),
      term::NewInput()->Title("Password")->Password()->Value(&password),
      term::NewSelect<std::string>()
          ->Title("Type")
          ->Options({term::NewOption<std::string>("Subscription", "SUBSCRIPTION"),
                     term::NewOption<std::string>("Perpetual", "PERPETUAL"),
                     term::NewOption<std::string>("Trial", "TRIAL")})
          ->Value(&type),
  });
  term::Group second({term::NewInput()->Title("Duration in days")->Value(&days)});
  second.WithHideFunc([&type] { return type == "PERPETUAL"; });
  TRYV(commands::runForm(ctx, {first, second}));
  *ctx.io.out << "name=" << name << " password=" << password << " type=" << type << " days=" << days
              << "\n";
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  base::ProcessEnv env;
  commands::Context ctx(env);
  ctx.io = base::ProcessIO();
  term::SetProfile(term::DetectProfile(env, ctx.io.outTerminal));

  std::string mode = argc > 1 ? argv[1] : "";
  base::Result<void> r;
  if (mode == "confirm") {
    r = commands::confirm(ctx, false, "Revoke ABCD-…-WXYZ (ann@example.com)?",
                          "Their app is told REVOKED within seconds.");
    if (r) *ctx.io.out << "Revoked.\n";
  } else if (mode == "form") {
    r = askForm(ctx);
  } else {
    r = base::Error("usage: prompt_demo confirm|form");
  }
  ctx.io.out->flush();

  if (r) return 0;
  if (term::IsUserAborted(r.error())) {
    *ctx.io.err << ui::Muted.Render("Cancelled.") << "\n";
    return 130;
  }
  std::string text = r.error().Text();
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  *ctx.io.err << ui::Bad.Render("✗") << " " << text << "\n";
  return 1;
}

/*
 * Drives the sign-in screen: reset rebuilds a term::Form whose fields write straight into the
 * AuthScreen's text members, and update feeds keys to it. Once the form completes, server mode
 * stores the normalized address and returns to sign-in; the other modes mark the screen busy and
 * start a login or signup request. That request's answer comes back as an AuthDoneMsg tagged with
 * the server it went to, and failed clears busy, keeps the error text and rebuilds the form. view
 * stacks banner, tagline, note, framed box, status and key hints, dropping the banner and then the
 * tagline until the block fits the height.
 */
#include "tui/auth_screen.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "api/client.h"
#include "base/quote.h"
#include "config/config.h"
#include "term/symbols.h"
#include "term/text.h"
#include "tui/messages.h"
#include "tui/scroll.h"
#include "tui/styles.h"
#include "ui/form_theme.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace tallybrook::tui {

namespace {

// The form's width, and the cap on the framed box's width, which is also the wrap width of the
// error line.
constexpr int kFormWidth = 46;
constexpr int kBoxWidth = 54;
constexpr const char* kEmailExample = "you@company.com";

struct ModeText {
  const char* title;
  const char* subtitle;
};
// Indexed by mode in view, so the order must follow the Mode enum: kSignIn 0, kSignUp 1, kServer
// 2.
constexpr ModeText kModes[] = {
    {"Sign in", "Welcome back."},
    {"Create your organization", "You'll be its Owner. Free plan, no card needed."},
    {"Change server", "Where your Tallybrook API lives."},
};

// The answer of a request, with the server it went to.
term::Msg authDone(base::Result<api::AuthResponse> answer, std::string server) {
  // Exactly one of res and err is set; server is set in both cases so the shell knows where the
  // answer came from.
  AuthDoneMsg msg;
  msg.server = std::move(server);
  if (answer) {
    msg.res = std::make_shared<const api::AuthResponse>(std::move(*answer));
  } else {
    msg.err = answer.error();
  }
  return msg;
}

// The field writes through the pointer as the user types, so the string must stay at the same
// address for as long as the form lives.
std::shared_ptr<term::Input> input(const std::string& title, std::string* value) {
  return term::NewInput()->Title(title)->Value(value);
}

}  // namespace

AuthScreen::AuthScreen(std::string server, bool canCancel, std::shared_ptr<const World> world)
    : server(std::move(server)), canCancel(canCancel), world_(std::move(world)) {
  // Builds the first form, in whatever mode the member starts with (sign-in by default).
  reset();
}

std::unique_ptr<AuthScreen> newAuthScreen(std::string server, bool canCancel,
                                          std::shared_ptr<const World> world) {
  return std::make_unique<AuthScreen>(std::move(server), canCancel, std::move(world));
}

void AuthScreen::reset() {
  password.clear();
  confirm.clear();
  // Entering server mode seeds the edited address with the current server; only a completed form
  // copies it back, so esc leaves server unchanged.
  if (mode == kServer) serverIn = server;

  std::vector<term::FieldPtr> fields;
  switch (mode) {
    case kSignIn:
      fields = {
          input("Email", &email)->Placeholder(kEmailExample)->Validate(required("Email")),
          input("Password", &password)->Password()->Validate(required("Password")),
      };
      break;
    case kSignUp:
      fields = {
          input("Company or product name", &company)
              ->Placeholder("Acme Tools")
              ->Validate(required("Company name")),
          input("Email", &email)->Placeholder(kEmailExample)->Validate(required("Email")),
          input("Password", &password)
              ->Description("At least 8 characters")
              ->Password()
              ->ValidateText([](const std::string& s) {
                // Counted in bytes: "éééé" is long enough, "ééé" is not.
                return s.size() > 7 ? std::string() : "use at least 8 characters";
              }),
          input("Confirm password", &confirm)
              ->Password()
              ->ValidateText([this](const std::string& s) {
                // Compares against password when validation runs, not when the form is built, so
                // it sees whatever was typed in the field above.
                return s == password ? std::string() : "passwords don't match";
              }),
      };
      break;
    default:
      fields = {
          input("Server", &serverIn)
              ->Description("e.g. " + config::DefaultServer() +
                            ", or http://localhost for a local stack")
              ->Validate(required("Server")),
      };
      break;
  }

  const term::Theme theme = ui::FormTheme();
  std::vector<term::Group> groups;
  groups.emplace_back(std::move(fields));
  groups.back().WithTheme(theme).WithShowHelp(false).WithWidth(kFormWidth);
  term::KeyMap keyMap = term::DefaultKeyMap();
  keyMap.quit.Disable();  // esc and ctrl+c are the screen's and the shell's
  form = std::make_unique<term::Form>(std::move(groups));
  form->WithTheme(theme).WithKeyMap(keyMap).WithShowHelp(false).WithWidth(kFormWidth);
}

term::Cmd AuthScreen::init() {
  term::Cmd first = form->Init();
  // Only in sign-in mode with a non-blank e-mail does the cursor jump to the password; a fresh
  // screen or the other modes start on the first field.
  if (mode != kSignIn || base::Trim(email).empty()) return first;
  term::Cmd move = form->NextField();
  return term::Sequence({std::move(first), std::move(move)});
}

void AuthScreen::failed(const base::Error& error) {
  busy = false;
  err = error.Text();
  reset();
}

term::Cmd AuthScreen::switchMode(int to) {
  mode = to;
  err.clear();
  reset();
  return init();
}

term::Cmd AuthScreen::update(const term::Msg& msg) {
  // Input is ignored while a request is out or once the form has left Normal, so a finished form
  // cannot send a second request.
  if (busy || form->State() != term::FormState::Normal) return nullptr;
  if (const auto* key = std::any_cast<term::KeyMsg>(&msg)) {
    if (key->name == "esc") {
      // esc steps back: sign-up or server mode returns to sign-in; in sign-in it hands back to the
      // shell when canCancel, else quits the program.
      if (mode != kSignIn) return switchMode(kSignIn);
      if (canCancel) return []() -> term::Msg { return AuthCancelMsg{}; };
      return term::Quit();
    }
    // Toggles between sign-in and sign-up; from server mode it goes to sign-up.
    if (key->name == "ctrl+n") return switchMode(mode == kSignUp ? kSignIn : kSignUp);
    if (key->name == "ctrl+s") return switchMode(kServer);
  }
  term::Cmd cmd = form->Update(msg);
  if (form->State() != term::FormState::Completed) return cmd;
  // Server mode sends nothing: the address is normalized and the screen returns to sign-in,
  // batched with the form's last command.
  if (mode == kServer) {
    server = config::NormalizeServer(serverIn);
    return term::Batch({std::move(cmd), switchMode(kSignIn)});
  }
  // Set before the request is built so that update ignores every key until failed or the shell
  // acts on the answer.
  busy = true;
  err.clear();
  return term::Batch({std::move(cmd), request()});
}

// The request runs on its own client with copies of what was typed.
term::Cmd AuthScreen::request() {
  // A World with newClient supplies the client, as tests do; otherwise a real client is made, with
  // an empty token since none exists yet.
  api::Client client =
      world_ && world_->newClient ? world_->newClient(server, "") : api::Client::New(server, "");
  std::string to = server;
  // Copies taken now are captured by value, so the command sees the typed values even after reset
  // empties password.
  std::string mail(base::Trim(email));
  std::string pass = password;
  if (mode == kSignUp) {
    std::string name(base::Trim(company));
    return [client = std::move(client), to = std::move(to), name = std::move(name),
            mail = std::move(mail), pass = std::move(pass)]() -> term::Msg {
      return authDone(client.Signup(name, mail, pass), to);
    };
  }
  return [client = std::move(client), to = std::move(to), mail = std::move(mail),
          pass = std::move(pass)]() -> term::Msg { return authDone(client.Login(mail, pass), to); };
}

std::string AuthScreen::status() const {
  // Precedence: the busy line while a request runs, then the last error, then the server's host.
  if (busy) {
    return ui::Accent.Render(term::Symbols().busy +
                             (mode == kSignUp ? " Creating your organization" : " Signing in") +
                             term::Symbols().ellipsis);
  }
  if (!err.empty())
    return ui::Bad.Render(term::Symbols().cross) + " " + term::Wrap(ui::Clean(err), kBoxWidth);
  return ui::Muted.Render("server ") + ui::Clean(config::Host(server));
}

std::string AuthScreen::hints() const {
  switch (mode) {
    case kSignIn:
      return keys({{"enter", "continue"},
                   {"ctrl+n", "new organization"},
                   {"ctrl+s", "server"},
                   canCancel ? Hint{"esc", "back"} : Hint{"esc", "quit"}});
    case kSignUp:
      return keys({{"enter", "continue"}, {"ctrl+n", "I have an account"}, {"esc", "back"}});
    default:
      return keys({{"enter", "continue"}, {"esc", "back"}});
  }
}

std::string AuthScreen::view(int width, int height) {
  const ModeText& text = kModes[mode];
  std::string box =
      ui::Title.Render(text.title) + "\n" + ui::Muted.Render(text.subtitle) + "\n\n" + form->View();

  // On a short screen the banner goes first, then the tagline; the box, its error and the keys
  // always stay (the box cut from its top if need be).
  const std::string noteLine =
      note.empty() ? std::string()
                   : ui::Muted.Render(term::Symbols().chevron) + " " + ui::Clean(note) + "\n";
  const std::string tagline = ui::Muted.Render("License management, from your terminal.") + "\n";
  // The keys are cut to a narrow screen, never wrapped (they would push the box off it).
  const std::string tail = status() + "\n" + term::Truncate(hints(), width);
  std::string block;
  // Up to three tries: drop 0 keeps everything, 1 leaves out the banner, 2 also leaves out the
  // tagline and cuts the box from its top with KeepEnd.
  for (int drop = 0; drop <= 2; ++drop) {
    std::vector<std::string> parts;
    if (drop < 1) parts.push_back(banner() + "\n");
    if (drop < 2) parts.push_back(tagline);
    if (!noteLine.empty()) parts.push_back(noteLine);
    // The lines left for the box's content: the height less the tail, one line for the break after
    // the box, the box's frame and every part kept above it.
    int room = height - term::Height(tail) - 1 - dialogStyle.GetVerticalFrameSize();
    for (const auto& p : parts) room -= term::Height(p);
    // Never wider than the screen: a narrow one wraps the box's lines.
    std::string framed = dialogStyle.Width(std::min(kBoxWidth, width - 2))
                             .Render(drop < 2 ? box : KeepEnd(box, room));
    parts.push_back(framed + "\n");
    parts.push_back(tail);
    // Every line centred on the screen itself, not within the widest line (which differs
    // between the modes): the box then stays in one place when the mode changes.
    block.clear();
    for (const auto& p : parts) {
      for (const auto& line : term::Lines(p)) {
        if (!block.empty()) block += '\n';
        block += term::PlaceHorizontal(width, term::Position::Center, line);
      }
    }
    // Stops at the first try that fits; if even drop 2 is too tall, that last block is still
    // placed.
    if (term::Height(block) <= height) break;
  }
  return term::PlaceVertical(height, term::Position::Center, block);
}

}  // namespace tallybrook::tui

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.h"
#include "base/error.h"
#include "term/form.h"
#include "term/program.h"
#include "tui/session.h"
#include "tui/world.h"

// The messages of the app, and the helpers that tabs and actions build them with. Messages are
// plain records; a callback runs on the loop when the shell calls it and returns a command.
namespace tallybrook::tui {

using Callback = std::function<term::Cmd()>;

// A key as shown ("enter", "n", "ctrl+r") and what it does.
struct Hint {
  std::string key;
  std::string label;
};

// Shows a toast for 4 seconds; with reload the active tab loads again. A toast is a success
// (✓), a failure (bad, ✗) or a refusal (refused, !): nothing was asked of the service because
// it would not do it, so it is neither.
struct ToastMsg {
  std::string text;
  bool bad = false;
  bool reload = false;
  bool refused = false;
};

// The timer of a toast: clears it when no newer toast replaced it.
struct ClearToastMsg {
  int id = 0;
};

// Opens a yes/no question; yes runs when the user says yes.
struct ConfirmMsg {
  std::string title;
  std::string body;
  bool danger = false;
  Callback yes;
};

// Opens a form over the tab. The form's fields are bound into `values`, which the message
// keeps alive as long as the form; done sends the answers, with the session in use when the
// form completes. `build` makes the form again over the same values: when the service refuses
// what was sent, the form comes back with every value and the service's sentence (`error`),
// and after the session expired at submit, once signed in again.
struct FormMsg {
  std::string title;
  std::shared_ptr<term::Form> form;
  std::shared_ptr<void> values;
  std::function<term::Cmd(const Session&)> done;
  std::function<std::shared_ptr<term::Form>()> build;
  std::string error;
};

// Shows a value once (a new API key's secret), with a note under it.
struct SecretMsg {
  std::string title;
  std::string value;
  std::string note;
};

// Opens a form or question that needs an answer of the service first. The overlay shows at
// once with the title and the loading text and takes the keys typed meanwhile; `load` yields
// one message: the form or question (which then gets those keys), or a toast that ends it.
struct OpeningMsg {
  std::string title;
  std::string loading;
  term::Cmd load;
};

// Sets the footer's busy line.
struct BusyMsg {
  std::string text;
};

// Makes the tab with this name active.
struct GotoMsg {
  std::string tab;
};

// Switches to the saved account with this id.
struct SwitchMsg {
  std::string id;
};

// Forgets the saved account with this id.
struct SignOutMsg {
  std::string id;
};

// Opens the sign-in screen for another account.
struct AddAccountMsg {};

// The sign-in screen was left with esc.
struct AuthCancelMsg {};

// The service refused the session: sign in again as the same user.
struct ExpiredMsg {};

// The answer of the user fetch: the user, or why it failed. `account` is the id of the account
// it was asked for; an answer for another account than the one in use is dropped (empty: the
// account in use).
struct MeMsg {
  std::shared_ptr<const api::Me> me;
  std::optional<base::Error> err;
  std::string account;
};

// The answer of a sign-in or sign-up request, with the server it went to.
struct AuthDoneMsg {
  std::shared_ptr<const api::AuthResponse> res;
  std::string server;
  std::optional<base::Error> err;
};

// The message for a failed request: ExpiredMsg when the session was refused, else a red toast
// with the error's text.
term::Msg failed(const base::Error& err);

// A command yielding a fixed message. The shell handles it before the next key, so what it
// opens (a question, a form, another screen) gets the keys typed right after.
term::Cmd now(term::Msg msg);
// The message of a command made by now(); null for any other command.
const term::Msg* nowMsg(const term::Cmd& cmd);

// A command yielding a plain toast.
term::Cmd toast(std::string text);

// A command yielding a refusal: why nothing was done ("That license is already revoked.").
term::Cmd refusal(std::string text);

// A command yielding a BusyMsg; batch it in front of a slow request.
term::Cmd busy(std::string text);

// Copies the text (in a command: it may wait for a clipboard tool) and yields `then`; when no
// clipboard tool took the text, yields `sent` instead, together with the terminal's own
// clipboard sequence (which the terminal may or may not honour). The program writes that
// sequence in order with its frames, never through a stream of its own.
term::Msg copyThen(const World& world, std::string_view text, term::Msg then, term::Msg sent);

// A form check: the text must not be blank; otherwise "<label> is required".
term::Validator required(std::string label);

// Hints drawn as "key label" pairs (key Strong, label Muted) joined by a faint "  ·  ".
std::string keys(const std::vector<Hint>& hints);

// The text as a block exactly width cells wide: words wrapped, lines padded.
std::string wrap(std::string_view text, int width);

// Every line break of the block followed by one space: a block put after a space is then
// indented by one on every line.
std::string indentBreaks(std::string_view block);

}  // namespace tallybrook::tui

#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "term/form.h"
#include "term/program.h"
#include "tui/world.h"

namespace tallybrook::tui {

// The sign-in screen: one form in three modes (sign in, create an organization, change the
// server). It sends the sign-in or sign-up request itself and answers with an AuthDoneMsg;
// saving the account and opening the main screen are the shell's.
//
// The form's fields write straight into the text members, so the shell fills in `email` or
// `server` and calls reset to show them. The form points into this object: it is neither
// copied nor moved.
class AuthScreen {
 public:
  enum Mode { kSignIn = 0, kSignUp = 1, kServer = 2 };

  AuthScreen(std::string server, bool canCancel, std::shared_ptr<const World> world);
  AuthScreen(const AuthScreen&) = delete;
  AuthScreen& operator=(const AuthScreen&) = delete;

  int mode = kSignIn;
  std::string server;  // where requests go; shown under the box
  std::string email;
  std::string password;  // emptied whenever the form is rebuilt
  std::string company;
  std::string confirm;   // emptied whenever the form is rebuilt
  std::string serverIn;  // the address being edited in the server mode
  std::unique_ptr<term::Form> form;
  std::string err;   // why the last request failed
  std::string note;  // from the shell: why the screen is shown
  bool busy = false;
  bool canCancel = false;  // esc in the sign-in mode goes back instead of quitting

  // Empties the passwords and builds the form for the current mode.
  void reset();
  // The form's first command; with an e-mail filled in, the cursor starts in the password.
  term::Cmd init();
  // A request failed: its message is shown under the box and the form starts again.
  void failed(const base::Error& error);
  term::Cmd switchMode(int to);
  term::Cmd update(const term::Msg& msg);
  // The whole screen, centred in width x height.
  std::string view(int width, int height);

 private:
  term::Cmd request();
  std::string status() const;
  std::string hints() const;

  std::shared_ptr<const World> world_;
};

// In the sign-in mode with the form built. world gives the client for requests; none means
// the real network.
std::unique_ptr<AuthScreen> newAuthScreen(std::string server, bool canCancel,
                                          std::shared_ptr<const World> world = nullptr);

}  // namespace tallybrook::tui

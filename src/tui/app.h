#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "term/form.h"
#include "term/program.h"
#include "tui/messages.h"
#include "tui/page.h"
#include "tui/requests.h"
#include "tui/session.h"
#include "tui/store.h"

namespace tallybrook::tui {

class AuthScreen;

// An answer marked with the session it was asked for (App::generation); the app drops it when
// that session has ended.
struct SessionMsg {
  uint64_t gen = 0;
  term::Msg msg;
};

// What a form's submission yielded, with the form it came from.
struct SubmittedMsg {
  FormMsg form;
  term::Msg msg;
};

// What the load of an OpeningMsg yielded, for the opening it was asked for.
struct OpenedMsg {
  uint64_t id = 0;
  term::Msg msg;
};

// The app: the sign-in screen, the main screen with its five tabs, the overlays above a tab,
// the footer's toast and busy line, and the switching between saved accounts. Only the loop
// touches it; every request runs in a command that returns one message.
class App : public term::Model {
 public:
  App(Options opts, std::shared_ptr<config::Config> cfg, std::shared_ptr<const World> world);
  ~App() override;

  // Start-up: opens the main screen for the current account when it has not expired, else
  // the sign-in screen. newApp calls it.
  void start();

  term::Cmd Init() override;
  term::Cmd Update(const term::Msg& msg) override;
  std::string View() override;

  // Read-only views for the frame and for tests.
  enum Screen { kSignIn = 0, kMain = 1 };
  int screen() const { return screen_; }
  const Session* session() const { return s_.get(); }
  AuthScreen* auth() const { return auth_.get(); }
  const std::vector<PagePtr>& pages() const { return pages_; }
  int active() const { return active_; }
  bool formOpen() const { return form_ != nullptr; }
  // The service's sentence under the open form; empty when none.
  const std::string& formError() const { return formMsg_.error; }
  // A form or question is loading (an OpeningMsg is out); null when none.
  struct Opening {
    uint64_t id = 0;
    std::string title;
    std::string loading;
    std::vector<term::KeyMsg> keys;  // typed meanwhile, handed to it once it is there
  };
  const Opening* openingShown() const { return opening_.get(); }
  const ConfirmMsg* confirmOpen() const { return confirm_.get(); }
  // Which answer of the open question enter gives: "No" first for one that can't be undone.
  bool confirmOnYes() const { return confirmYes_; }
  const SecretMsg* secretOpen() const { return secret_.get(); }
  bool helpOpen() const { return help_; }
  const std::string& busyLine() const { return busy_; }
  // The labels of the requests in flight, oldest first.
  std::vector<std::string> inFlight() const;
  const ToastMsg& toastShown() const { return toast_; }
  int toastID() const { return toastID_; }
  const std::string& meErr() const { return meErr_; }
  const config::Config& store() const { return *cfg_; }
  // Changes with every session started or dropped (a switch, a sign-in, a sign-out); the
  // answers of requests carry the one they were sent for, and others are dropped.
  uint64_t generation() const { return gen_; }

  // The parts of the frame.
  std::string header(int width) const;
  std::string footer(int width) const;
  std::string helpView() const;
  // The help box's lines of text, and how many of them fit on the screen.
  std::vector<std::string> helpLines() const;
  int helpRoom() const;
  // The screen line of the tabs: the header is closer set on a short screen.
  int tabLine() const;

 private:
  void startSession(std::shared_ptr<const api::Me> user, const config::Account& account);
  void dropSession();
  void showAuth(bool canCancel, const std::string& note);
  // showAuth with the account's e-mail and server filled in and the form rebuilt.
  void showAuthFor(bool canCancel, const std::string& note, const config::Account& account);
  term::Cmd enterMain();
  // The command with its answers marked as the current session's.
  term::Cmd mine(term::Cmd cmd) const;
  // A command a tab or an action returned: a fixed message is handled at once, before the
  // next key, anything else runs marked as the current session's.
  term::Cmd fromSession(term::Cmd cmd);
  term::Cmd open(const OpeningMsg& msg);
  term::Cmd opened(const OpenedMsg& msg);
  // Sends a completed form's answers; what they yield comes back as SubmittedMsg.
  term::Cmd submit(const FormMsg& sent, term::Cmd cmd);
  term::Cmd submitted(const SubmittedMsg& msg);
  // Keeps the form for after the sign-in, for the account and tab in use.
  void park(const FormMsg& form);
  term::Cmd updateMain(const term::Msg& msg);
  term::Cmd handleKey(const term::KeyMsg& key);
  // A click or the wheel (a key with a cell), read against the last frame drawn.
  term::Cmd mouse(const term::KeyMsg& key);
  // The keys the footer offers now.
  std::vector<std::string> footerKeys() const;
  term::Cmd goTo(const std::string& name);
  term::Cmd goToIndex(int index);
  // The active tab's load, unless one is in flight already: then, when the data changed
  // meanwhile, it runs again once that one's answer is in; with refresh, "Refreshed." follows
  // the answer when nothing failed.
  term::Cmd loadActive(bool changed = false, bool refresh = false);
  term::Cmd reload();
  term::Cmd setToast(const std::string& text, bool bad, bool reload);
  term::Cmd setToast(const ToastMsg& toast);
  term::Cmd switchTo(const std::string& id);
  term::Cmd signOut(const std::string& id);
  term::Cmd authDone(const AuthDoneMsg& msg);
  term::Cmd behindSignIn(const term::Msg& msg);
  term::Cmd gotMe(const MeMsg& msg);
  term::Cmd openForm(const FormMsg& msg);
  void closeOverlays();
  // Reads the account's token from the store; false when it has none (signed out elsewhere).
  bool withToken(config::Account& account) const;
  static std::string signedOutNote(const config::Account& account);
  // Applies a change to the account store in memory at once, and returns the command that
  // saves it to the file.
  term::Cmd changeStore(const std::function<void(config::Config&)>& change);
  // Keeps the file a write left, unless a later write's is kept already.
  void keepStore(const StoreSavedMsg& msg);
  term::Cmd switchChecked(const SwitchCheckedMsg& msg);
  term::Cmd signedOut(const SignedOutMsg& msg);
  std::string body(int width, int height) const;
  // The width of an open form: as wide as the screen allows, within bounds.
  int formWidth() const;

  // A request in flight, from RequestMsg or the shell's own loads.
  struct InFlight {
    std::string label;
    std::string key;
    int tab = -1;  // a tab's load: its position
    bool refresh = false;
    bool again = false;
  };
  term::Cmd send(InFlight what, term::Cmd cmd);
  term::Cmd requestDone(const RequestDoneMsg& msg);

  Options opts_;
  std::shared_ptr<config::Config> cfg_;
  std::shared_ptr<Session> s_;
  uint64_t gen_ = 0;
  int w_ = 0;
  int h_ = 0;
  int screen_ = kSignIn;
  std::unique_ptr<AuthScreen> auth_;
  std::vector<PagePtr> pages_;
  int active_ = 0;
  std::unique_ptr<Opening> opening_;
  uint64_t openings_ = 0;
  std::shared_ptr<term::Form> form_;
  FormMsg formMsg_;  // of the open form: its title, values, submission and error
  // A form whose submission met an expired session, for after the sign-in, with the account
  // and tab it was for.
  std::unique_ptr<FormMsg> parked_;
  std::string parkedFor_;
  int parkedTab_ = 0;
  std::unique_ptr<ConfirmMsg> confirm_;
  bool confirmYes_ = true;
  std::unique_ptr<SecretMsg> secret_;
  bool help_ = false;
  int helpOffset_ = 0;              // first line of the help box shown
  std::vector<std::string> drawn_;  // the main screen's last frame, line by line
  int drawnWidth_ = 0;              // its width without the side margins
  std::string busy_;
  ToastMsg toast_;
  int toastID_ = 0;
  std::string meErr_;
  std::map<uint64_t, InFlight> inFlight_;  // of the current session, by id
  uint64_t lastRequest_ = 0;
  StoreOrder storeOrder_ = std::make_shared<std::atomic<uint64_t>>(0);
  uint64_t storeSeen_ = 0;
  std::shared_ptr<const World> world_;
};

// The token TALLYBROOK_TOKEN gives the app instead of any saved account; empty when it gives
// none the app can use.
std::string environmentToken(const World& world);

// The saved account the app starts as: the one --account names (narrowed to the --server
// given), else the one saved on the --server given, else the current one; null when there is
// none (the sign-in screen, on that server). A failure when --account names no account or
// several, as the commands say it.
base::Result<const config::Account*> startAccount(config::Config& cfg, const Options& opts);

// The model at start-up: the main screen for the account startAccount picks when it has not
// expired, else the sign-in screen. The store's current account is not changed by the flags.
std::unique_ptr<App> newApp(std::shared_ptr<config::Config> store, Options opts,
                            std::shared_ptr<const World> world);

}  // namespace tallybrook::tui

#include "tui/app.h"

#include <algorithm>
#include <utility>

#include "api/client.h"
#include "core/account_name.h"
#include "core/session.h"
#include "core/signin.h"
#include "term/symbols.h"
#include "tui/auth_screen.h"
#include "tui/scroll.h"
#include "ui/form_theme.h"
#include "ui/text.h"

namespace tallybrook::tui {

namespace {

constexpr auto kToastTime = std::chrono::seconds(4);
// Keys held for a form that is loading; more than a fast typist types while it loads.
constexpr size_t kHeldKeys = 512;

term::Msg expired() { return ExpiredMsg{}; }

// The messages the shell itself acts on; the tabs never see them.
bool shellMessage(const term::Msg& msg) {
  const std::type_info& t = msg.type();
  return t == typeid(ToastMsg) || t == typeid(ClearToastMsg) || t == typeid(ConfirmMsg) ||
         t == typeid(FormMsg) || t == typeid(SecretMsg) || t == typeid(BusyMsg) ||
         t == typeid(GotoMsg) || t == typeid(SwitchMsg) || t == typeid(SignOutMsg) ||
         t == typeid(AddAccountMsg) || t == typeid(AuthCancelMsg) || t == typeid(ExpiredMsg) ||
         t == typeid(MeMsg) || t == typeid(AuthDoneMsg);
}

// The file a store write left, in the messages that carry one; null for any other message.
const StoreSavedMsg* storeOf(const term::Msg& msg) {
  if (const auto* m = std::any_cast<StoreSavedMsg>(&msg)) return m;
  if (const auto* m = std::any_cast<SwitchCheckedMsg>(&msg)) return &m->store;
  if (const auto* m = std::any_cast<SignedOutMsg>(&msg)) return &m->store;
  return nullptr;
}

}  // namespace

App::App(Options opts, std::shared_ptr<config::Config> cfg, std::shared_ptr<const World> world)
    : opts_(std::move(opts)), cfg_(std::move(cfg)), world_(std::move(world)) {}

App::~App() = default;

std::string environmentToken(const World& world) {
  std::string token = world.env ? world.env->Get("TALLYBROOK_TOKEN") : "";
  return core::UsableToken(token) ? token : std::string();
}

base::Result<const config::Account*> startAccount(config::Config& cfg, const Options& opts) {
  if (opts.Account.empty() && opts.ServerFlag.empty()) return cfg.Active();
  auto chosen = core::chooseAccount(cfg, opts.Account, opts.ServerFlag);
  // No account saved on the server given: the sign-in screen is for that server.
  if (!chosen && opts.Account.empty()) return nullptr;
  TRY(const config::Account* account, std::move(chosen));
  return account;
}

std::unique_ptr<App> newApp(std::shared_ptr<config::Config> store, Options opts,
                            std::shared_ptr<const World> world) {
  auto app = std::make_unique<App>(std::move(opts), std::move(store), std::move(world));
  app->start();
  return app;
}

void App::start() {
  // As for the commands, a token in the environment is used instead of any saved account.
  if (const std::string envToken = environmentToken(*world_); !envToken.empty()) {
    config::Account account;
    account.Server = opts_.Server.empty() ? config::DefaultServer() : opts_.Server;
    account.Token = envToken;
    account.ExpiresAt = config::TokenExpiry(envToken);
    startSession(nullptr, account);
    return;
  }
  // Run refuses flags that name no account before the app starts.
  auto chosen = startAccount(*cfg_, opts_);
  const config::Account* current = chosen ? *chosen : nullptr;
  if (current != nullptr && !current->Expired(world_->clock())) {
    config::Account account = *current;
    if (withToken(account)) {
      startSession(nullptr, account);
    } else {
      showAuthFor(false, signedOutNote(account), account);
    }
    return;
  }
  if (current == nullptr) {
    showAuth(false, "");
    return;
  }
  showAuthFor(false, "Your session for " + ui::Clean(current->OrgName) + " expired. Sign in again.",
              *current);
}

term::Cmd App::Init() {
  if (screen_ == kMain && s_) return enterMain();
  return auth_ ? auth_->init() : nullptr;
}

term::Cmd App::Update(const term::Msg& msg) {
  if (const auto* answer = std::any_cast<SessionMsg>(&msg)) {
    // Asked for by a session that has ended since (another account, a sign-in or a sign-out):
    // its data, questions, forms and refusals belong to what is no longer on screen. What it
    // wrote to the account store is the file's as it is, and is kept.
    if (answer->gen != gen_) {
      if (const StoreSavedMsg* saved = storeOf(answer->msg)) keepStore(*saved);
      return nullptr;
    }
    return Update(answer->msg);
  }
  if (const auto* r = std::any_cast<RequestMsg>(&msg)) {
    return s_ ? send(InFlight{.label = r->label, .key = r->key}, r->cmd) : r->cmd;
  }
  if (const auto* d = std::any_cast<RequestDoneMsg>(&msg)) return requestDone(*d);
  if (const auto* m = std::any_cast<StoreSavedMsg>(&msg)) {
    keepStore(*m);
    return nullptr;
  }
  if (const auto* m = std::any_cast<SwitchCheckedMsg>(&msg)) return switchChecked(*m);
  if (const auto* m = std::any_cast<SignedOutMsg>(&msg)) return signedOut(*m);
  if (msg.type() == typeid(AuthCancelMsg)) {
    if (s_ && screen_ == kSignIn) {
      screen_ = kMain;
      auth_.reset();
      return nullptr;
    }
    return term::Quit();
  }
  if (const auto* key = std::any_cast<term::KeyMsg>(&msg); key && key->name == "ctrl+c") {
    return term::Quit();
  }
  if (const auto* done = std::any_cast<AuthDoneMsg>(&msg)) return authDone(*done);
  if (const auto* size = std::any_cast<term::WindowSizeMsg>(&msg)) {
    w_ = size->width;
    h_ = size->height;
    if (form_) form_->WithWidth(formWidth());  // an open form reflows to the new size
  }
  if (screen_ == kSignIn) {
    term::Cmd cmd = auth_ ? auth_->update(msg) : nullptr;
    return term::Batch({std::move(cmd), behindSignIn(msg)});
  }
  return updateMain(msg);
}

// A session may wait behind a sign-in screen that can go back to it (adding an account, a
// switch to an expired one). Answers for it keep arriving meanwhile: the user record, the tabs'
// data and the toast's timer still reach it, so going back shows them instead of a screen that
// waits forever or a toast that never clears. Everything else there is for the sign-in screen.
term::Cmd App::behindSignIn(const term::Msg& msg) {
  if (!s_ || msg.type() == typeid(term::KeyMsg)) return nullptr;
  if (const auto* m = std::any_cast<MeMsg>(&msg)) return gotMe(*m);
  if (const auto* m = std::any_cast<ClearToastMsg>(&msg)) {
    if (m->id == toastID_) toast_ = ToastMsg{};
    return nullptr;
  }
  if (shellMessage(msg)) return nullptr;
  std::vector<term::Cmd> cmds;
  for (auto& p : pages_) cmds.push_back(fromSession(p->update(*s_, msg)));
  return term::Batch(std::move(cmds));
}

term::Cmd App::fromSession(term::Cmd cmd) {
  if (const term::Msg* m = nowMsg(cmd)) return Update(*m);
  return mine(std::move(cmd));
}

term::Cmd App::mine(term::Cmd cmd) const {
  return term::Map(std::move(cmd), [gen = gen_](term::Msg m) -> term::Msg {
    return SessionMsg{gen, std::move(m)};
  });
}

term::Cmd App::authDone(const AuthDoneMsg& msg) {
  if (!auth_) return nullptr;
  if (msg.err || !msg.res) {
    auth_->failed(msg.err ? *msg.err : base::Error("the server sent no answer"));
    return auth_->init();
  }
  // Saved in a command (KeepSession would wait for the file's lock on the loop); a failed
  // write is not reported: the app goes on with the account it holds in memory.
  config::Account account = core::AccountOf(*msg.res, msg.server);
  term::Cmd save = changeStore([account](config::Config& c) { c.Upsert(account); });
  startSession(std::make_shared<const api::Me>(msg.res->User), account);
  term::Cmd form;
  // Signed in again where a form's submission met the expired session: the form comes back,
  // over its tab, with what was typed, to be sent when the user says so.
  if (auto parked = std::move(parked_); parked && parkedFor_ == account.ID()) {
    active_ = std::clamp(parkedTab_, 0, static_cast<int>(pages_.size()) - 1);
    parked->form = nullptr;
    form = openForm(*parked);
  }
  return term::Batch(
      {std::move(save), enterMain(), std::move(form),
       setToast("Welcome, " + ui::Clean(msg.res->User.TenantName) + ".", false, false)});
}

void App::startSession(std::shared_ptr<const api::Me> user, const config::Account& account) {
  auto client = std::make_shared<api::Client>(
      core::newClient(world_->newClient, account.Server, account.Token, opts_.Version));
  auto s = std::make_shared<Session>();
  s->cfg = cfg_;
  s->account = account;
  s->client = std::move(client);
  s->me = std::move(user);
  s->version = opts_.Version;
  s->world = world_;
  s_ = std::move(s);
  ++gen_;

  pages_.clear();
  pages_.push_back(newOverview());
  pages_.push_back(newProducts());
  pages_.push_back(newLicenses());
  pages_.push_back(newKeys());
  pages_.push_back(newAccount());
  active_ = 0;
  screen_ = kMain;
  auth_.reset();
  closeOverlays();
  busy_.clear();
  meErr_.clear();
  inFlight_.clear();
}

void App::closeOverlays() {
  opening_.reset();
  form_.reset();
  formMsg_ = FormMsg{};
  confirm_.reset();
  secret_.reset();
  help_ = false;
}

void App::showAuth(bool canCancel, const std::string& note) {
  std::string server = opts_.Server;
  if (server.empty()) server = s_ ? s_->account.Server : config::DefaultServer();
  auth_ = newAuthScreen(server, canCancel, world_);
  auth_->note = note;
  screen_ = kSignIn;
}

void App::showAuthFor(bool canCancel, const std::string& note, const config::Account& account) {
  showAuth(canCancel, note);
  auth_->email = account.Email;
  auth_->server = account.Server;
  auth_->reset();
}

term::Cmd App::enterMain() {
  auto client = s_->client;
  std::string id = s_->account.ID();
  term::Cmd fetch = [client, id]() -> term::Msg {
    auto me = client->Me();
    MeMsg m{.account = id};
    if (me) {
      m.me = std::make_shared<const api::Me>(std::move(*me));
    } else {
      m.err = me.error();
    }
    return m;
  };
  return term::Batch(
      {send(InFlight{.label = "Loading your organization" + term::Symbols().ellipsis, .key = "me"},
            fetch),
       loadActive()});
}

term::Cmd App::loadActive(bool changed, bool refresh) {
  if (!s_ || pages_.empty()) return nullptr;
  Page& page = *pages_[active_];
  const std::string key = "load:" + page.name();
  for (auto& [id, f] : inFlight_) {
    if (f.key != key) continue;
    f.again = f.again || changed;
    f.refresh = f.refresh || refresh;
    return nullptr;
  }
  term::Cmd cmd = page.load(*s_);
  if (!cmd) return refresh ? setToast("Refreshed.", false, false) : nullptr;
  return send(InFlight{.label = "Loading " + page.name() + term::Symbols().ellipsis,
                       .key = key,
                       .tab = active_,
                       .refresh = refresh},
              std::move(cmd));
}

term::Cmd App::send(InFlight what, term::Cmd cmd) {
  if (!cmd) return nullptr;
  if (!what.key.empty()) {
    for (const auto& [id, f] : inFlight_) {
      if (f.key == what.key) return nullptr;  // the same request is on its way
    }
  }
  const uint64_t id = ++lastRequest_;
  inFlight_.emplace(id, std::move(what));
  // Marked after the answers are read for failures, so what they tell is seen unmarked.
  return mine(answered(id, std::move(cmd)));
}

term::Cmd App::requestDone(const RequestDoneMsg& msg) {
  auto it = inFlight_.find(msg.id);
  if (it == inFlight_.end()) return nullptr;  // of an earlier session
  InFlight done = std::move(it->second);
  inFlight_.erase(it);
  std::vector<term::Cmd> cmds;
  if (done.refresh && !msg.failed) cmds.push_back(setToast("Refreshed.", false, false));
  // The data changed while it loaded: load what is there now.
  if (done.again && done.tab == active_) cmds.push_back(loadActive());
  return term::Batch(std::move(cmds));
}

std::vector<std::string> App::inFlight() const {
  std::vector<std::string> out;
  for (const auto& [id, f] : inFlight_) {
    if (std::find(out.begin(), out.end(), f.label) == out.end()) out.push_back(f.label);
  }
  return out;
}

term::Cmd App::goToIndex(int index) {
  active_ = index;
  return loadActive();
}

term::Cmd App::goTo(const std::string& name) {
  for (size_t i = 0; i < pages_.size(); ++i) {
    if (pages_[i]->name() == name) return goToIndex(static_cast<int>(i));
  }
  return nullptr;
}

term::Cmd App::setToast(const std::string& text, bool bad, bool reload) {
  return setToast(ToastMsg{.text = text, .bad = bad, .reload = reload});
}

term::Cmd App::setToast(const ToastMsg& toast) {
  int id = ++toastID_;
  toast_ = toast;
  return term::Tick(kToastTime, [id]() -> term::Msg { return ClearToastMsg{.id = id}; });
}

term::Cmd App::updateMain(const term::Msg& msg) {
  std::vector<term::Cmd> cmds;
  const auto* key = std::any_cast<term::KeyMsg>(&msg);

  if (const auto* o = std::any_cast<OpenedMsg>(&msg)) return opened(*o);
  if (const auto* sub = std::any_cast<SubmittedMsg>(&msg)) return submitted(*sub);
  if (opening_ && key) {
    // The form or question is on its way: the keys are for it, esc gives it up.
    if (key->name == "esc") {
      opening_.reset();
    } else if (opening_->keys.size() < kHeldKeys) {
      opening_->keys.push_back(*key);
    }
    return nullptr;
  }

  if (form_) {
    // The form may be replaced by its own callback, so work on the one that got the message.
    auto form = form_;
    cmds.push_back(form->Update(msg));
    if (form->State() == term::FormState::Completed) {
      FormMsg sent = std::exchange(formMsg_, FormMsg{});  // its values stay alive with it
      form_.reset();
      if (sent.done && s_) cmds.push_back(submit(sent, sent.done(*s_)));
    } else if (form->State() == term::FormState::Aborted) {
      form_.reset();
      formMsg_ = FormMsg{};
    }
    if (key) return term::Batch(std::move(cmds));
  }

  if (const auto* m = std::any_cast<SignOutMsg>(&msg)) {
    cmds.push_back(signOut(m->id));
  } else if (const auto* m = std::any_cast<FormMsg>(&msg)) {
    cmds.push_back(openForm(*m));
  } else if (const auto* m = std::any_cast<OpeningMsg>(&msg)) {
    cmds.push_back(open(*m));
  } else if (msg.type() == typeid(ExpiredMsg)) {
    busy_.clear();
    // A form open when the session ended (a reload was refused) comes back after the sign-in.
    if (form_ && formMsg_.build && !parked_) park(formMsg_);
    std::string email = s_ ? s_->account.Email : std::string();
    showAuth(false, "Your session expired. Sign in again.");
    auth_->email = email;
    auth_->reset();
    cmds.push_back(auth_->init());
  } else if (const auto* m = std::any_cast<SecretMsg>(&msg)) {
    busy_.clear();
    secret_ = std::make_unique<SecretMsg>(*m);
    cmds.push_back(loadActive(true));
  } else if (const auto* m = std::any_cast<GotoMsg>(&msg)) {
    cmds.push_back(goTo(m->tab));
  } else if (msg.type() == typeid(AddAccountMsg)) {
    std::string server = s_ ? s_->account.Server : std::string();
    showAuth(true, "Add another account. esc goes back.");
    if (!server.empty()) auth_->server = server;
    auth_->reset();
    cmds.push_back(auth_->init());
  } else if (key) {
    cmds.push_back(handleKey(*key));
  } else if (const auto* m = std::any_cast<SwitchMsg>(&msg)) {
    cmds.push_back(switchTo(m->id));
  } else if (const auto* m = std::any_cast<MeMsg>(&msg)) {
    cmds.push_back(gotMe(*m));
  } else if (const auto* m = std::any_cast<ToastMsg>(&msg)) {
    busy_.clear();
    cmds.push_back(setToast(*m));
    if (m->reload) {
      s_->held->Forget();  // a change was made: a held list may be out of date
      cmds.push_back(loadActive(true));
    }
  } else if (const auto* m = std::any_cast<ConfirmMsg>(&msg)) {
    busy_.clear();
    confirm_ = std::make_unique<ConfirmMsg>(*m);
    // A question in the danger style can't be undone: a hasty enter must not say yes to it.
    confirmYes_ = !m->danger;
  } else if (const auto* m = std::any_cast<BusyMsg>(&msg)) {
    busy_ = m->text;
  } else if (const auto* m = std::any_cast<ClearToastMsg>(&msg)) {
    if (m->id == toastID_) toast_ = ToastMsg{};
  } else if (s_) {
    for (auto& p : pages_) cmds.push_back(fromSession(p->update(*s_, msg)));
  }
  return term::Batch(std::move(cmds));
}

term::Cmd App::open(const OpeningMsg& msg) {
  busy_.clear();
  opening_ = std::make_unique<Opening>(
      Opening{.id = ++openings_, .title = msg.title, .loading = msg.loading});
  return mine(term::Map(msg.load, [id = opening_->id](term::Msg m) -> term::Msg {
    return OpenedMsg{id, std::move(m)};
  }));
}

term::Cmd App::opened(const OpenedMsg& msg) {
  // Given up with esc, or replaced by a newer one: what it loaded is no longer wanted.
  if (!opening_ || opening_->id != msg.id) return nullptr;
  std::vector<term::KeyMsg> held = std::move(opening_->keys);
  opening_.reset();
  std::vector<term::Cmd> cmds = {Update(msg.msg)};
  // A toast (a refusal, a failure) ends it, and the keys meant for the form go nowhere.
  if (form_ || confirm_) {
    for (const auto& k : held) cmds.push_back(Update(k));
  }
  return term::Batch(std::move(cmds));
}

term::Cmd App::openForm(const FormMsg& msg) {
  busy_.clear();
  std::shared_ptr<term::Form> form = msg.form ? msg.form : msg.build ? msg.build() : nullptr;
  if (!form) return nullptr;
  term::KeyMap km = term::DefaultKeyMap();
  km.quit.SetKeys({"esc"}, "esc", "cancel");
  form->WithKeyMap(km).WithTheme(ui::FormTheme()).WithShowHelp(true).WithWidth(formWidth());
  form_ = std::move(form);
  formMsg_ = msg;
  formMsg_.form.reset();  // form_ is the one in use
  return form_->Init();
}

int App::formWidth() const {
  // The main screen's width less the dialog's border and padding and a margin.
  const int screen = std::min(w_, 112);
  return std::max(24, std::min(72, screen - 10));
}

term::Cmd App::submit(const FormMsg& sent, term::Cmd cmd) {
  auto tag = [sent](term::Msg m) -> term::Msg { return SubmittedMsg{sent, std::move(m)}; };
  if (const term::Msg* m = nowMsg(cmd)) {
    // A request: what it yields, once sent, comes back with the form.
    if (const auto* r = std::any_cast<RequestMsg>(m)) {
      return Update(RequestMsg{.label = r->label, .key = r->key, .cmd = term::Map(r->cmd, tag)});
    }
    return submitted(SubmittedMsg{sent, *m});
  }
  return mine(term::Map(std::move(cmd), tag));
}

term::Cmd App::submitted(const SubmittedMsg& msg) {
  const FormMsg& sent = msg.form;
  if (sent.build) {
    if (msg.msg.type() == typeid(ExpiredMsg)) {
      // Kept for after the sign-in; it is not sent again on its own.
      park(sent);
      return Update(msg.msg);
    }
    const auto* refused = std::any_cast<ToastMsg>(&msg.msg);
    if (refused && refused->bad && !form_ && !opening_ && !confirm_ && !secret_) {
      // Refused: the form comes back with what was typed and the service's sentence.
      busy_.clear();
      FormMsg again = sent;
      again.form = nullptr;
      again.error = refused->text;
      return openForm(again);
    }
  }
  return Update(msg.msg);
}

void App::park(const FormMsg& form) {
  if (!s_) return;
  parked_ = std::make_unique<FormMsg>(form);
  parked_->form = nullptr;
  parked_->error.clear();
  parkedFor_ = s_->account.ID();
  parkedTab_ = active_;
}

term::Cmd App::gotMe(const MeMsg& msg) {
  // An answer for an account that is no longer in use belongs to an earlier session.
  if (!s_ || (!msg.account.empty() && msg.account != s_->account.ID())) return nullptr;
  if (msg.err || !msg.me) {
    if (msg.err && api::IsUnauthorized(*msg.err)) return expired;
    meErr_ = msg.err ? msg.err->Text() : "the server sent no user";
    return nullptr;
  }
  s_->me = msg.me;
  meErr_.clear();
  const std::string id = s_->account.ID();
  term::Cmd save = changeStore([id, me = msg.me](config::Config& c) {
    config::Account* saved = c.Active();
    if (saved == nullptr || saved->ID() != id) return;
    saved->OrgName = me->TenantName;
    saved->Role = me->Role;
    saved->Plan = me->PlanName;
  });
  if (const config::Account* saved = cfg_->Active(); saved != nullptr && saved->ID() == id) {
    std::string token = std::move(s_->account.Token);  // the file may not hold it
    s_->account = *saved;
    s_->account.Token = std::move(token);
  }
  return save;
}

term::Cmd App::handleKey(const term::KeyMsg& key) {
  if (key.x >= 0) return mouse(key);
  const std::string& k = key.name;
  if (confirm_) {
    if (k == "y" || k == "Y" || (k == "enter" && confirmYes_)) {
      auto c = std::move(confirm_);
      return c->yes ? fromSession(c->yes()) : nullptr;
    }
    if (k == "n" || k == "N" || k == "q" || k == "esc" || k == "enter") {
      confirm_.reset();
    } else if (k == "left" || k == "right" || k == "tab" || k == "shift+tab" || k == "h" ||
               k == "l") {
      confirmYes_ = !confirmYes_;
    }
    return nullptr;
  }
  if (secret_) {
    if (k == "c") {
      auto world = world_;
      std::string value = secret_->value;
      return [world, value]() -> term::Msg {
        return copyThen(*world, value, ToastMsg{.text = "Copied to your clipboard."},
                        ToastMsg{.text = "Sent to your terminal's clipboard."});
      };
    }
    if (k == "q" || k == "esc" || k == "enter") secret_.reset();
    return nullptr;
  }
  if (help_) {
    if (!ScrollKey(k, static_cast<int>(helpLines().size()), helpRoom(), helpOffset_)) {
      help_ = false;
    }
    return nullptr;
  }
  if (!s_ || pages_.empty()) return nullptr;
  Page& page = *pages_[active_];
  if (page.capturing()) return fromSession(page.update(*s_, key));
  if (k == "?") {
    help_ = true;
    helpOffset_ = 0;
    return nullptr;
  }
  if (k == "q") return term::Quit();
  const int n = static_cast<int>(pages_.size());
  if (k == "tab" || k == "right") return goToIndex((active_ + 1) % n);
  if (k == "shift+tab" || k == "left") return goToIndex((active_ + n - 1) % n);
  if (k == "ctrl+r") return reload();
  for (int i = 0; i < n; ++i) {
    if (pages_[i]->shortcut() == k) return goToIndex(i);
  }
  return fromSession(page.update(*s_, key));
}

term::Cmd App::reload() {
  s_->held->Forget();  // asked to refresh: nothing is counted from a list held before
  // "Refreshed." comes with the answers, and only when none failed.
  if (s_->me) return loadActive(false, true);
  meErr_.clear();
  return enterMain();
}

term::Cmd App::switchTo(const std::string& id) {
  config::Account* found = cfg_->Find(id);
  if (found == nullptr) return nullptr;
  config::Account account = *found;
  std::string org = ui::Clean(account.OrgName);
  if (account.Expired(world_->clock())) {
    showAuthFor(true, "Your session for " + org + " expired. Sign in again.", account);
    return auth_->init();
  }
  // Another program may have signed it out: the file as it is now decides, in a command.
  return send(
      InFlight{.label = "Switching to " + org + term::Symbols().ellipsis, .key = "accounts"},
      checkSwitch(*cfg_, account.ID(), storeOrder_));
}

term::Cmd App::switchChecked(const SwitchCheckedMsg& msg) {
  const config::Account* asked = cfg_->Find(msg.id);  // as the app knew it
  const std::string org = asked ? ui::Clean(asked->OrgName) : std::string("That account");
  keepStore(msg.store);
  if (!msg.store.saved && msg.account) cfg_->Current = msg.id;
  config::Account* known = cfg_->Find(msg.id);
  if (!s_) return nullptr;
  if (msg.account) {
    startSession(nullptr, *msg.account);
    return term::Batch({enterMain(), setToast("Switched to " + org + ".", false, false)});
  }
  if (msg.tokenGone && known) {
    showAuthFor(true, signedOutNote(*known), *known);
    return auth_->init();
  }
  // Signed out elsewhere: the list shows what the file holds now.
  term::Cmd toast =
      setToast(org + " was signed out elsewhere: it is no longer saved here.", true, false);
  return term::Batch({std::move(toast), loadActive()});
}

term::Cmd App::signOut(const std::string& id) {
  config::Account* found = cfg_->Find(id);
  if (found == nullptr) return nullptr;
  // Named among the accounts as they were, so two of one organization stay apart.
  const std::vector<config::Account> before = cfg_->Accounts;
  std::string old = ui::Clean(core::AccountName(before, *found));
  std::string removed = found->ID();
  bool wasInUse = s_ && removed == s_->account.ID();
  return send(
      InFlight{.label = "Signing out of " + old + term::Symbols().ellipsis, .key = "accounts"},
      saveSignOut(*cfg_, removed, old, wasInUse, storeOrder_));
}

term::Cmd App::signedOut(const SignedOutMsg& msg) {
  keepStore(msg.store);
  if (!msg.store.saved) cfg_->Remove(msg.id);
  const std::string& old = msg.org;
  if (!msg.wasInUse) {
    return term::Batch({setToast("Signed out of " + old + ".", false, false), loadActive()});
  }
  if (!msg.next) {
    dropSession();
    showAuth(false, "Signed out of " + old + ". See you soon.");
    return auth_->init();
  }
  const config::Account& account = *msg.next;
  std::string nextOrg = ui::Clean(core::AccountName(msg.before, account));
  if (account.Expired(world_->clock())) {
    dropSession();
    showAuthFor(
        false,
        "Signed out of " + old + ". Your session for " + nextOrg + " expired; sign in again.",
        account);
    return auth_->init();
  }
  if (msg.tokenGone) {
    dropSession();
    showAuthFor(false, "Signed out of " + old + ". " + signedOutNote(account), account);
    return auth_->init();
  }
  startSession(nullptr, account);
  return term::Batch({enterMain(), setToast("Signed out of " + old + ". Now using " + nextOrg + ".",
                                            false, false)});
}

void App::dropSession() {
  s_.reset();
  ++gen_;
  inFlight_.clear();
  pages_.clear();
  active_ = 0;
  closeOverlays();
}

bool App::withToken(config::Account& account) const {
  auto token = cfg_->TokenOf(account);
  return token.ok() && !token->empty() && core::UsableToken(*token);
}

std::string App::signedOutNote(const config::Account& account) {
  return "Your session for " + ui::Clean(account.OrgName) +
         " is no longer in the keyring. Sign in again.";
}

term::Cmd App::changeStore(const std::function<void(config::Config&)>& change) {
  // The change goes to the file as it is then, so other programs' changes are kept and show.
  // A failed write is not reported: the app goes on with what it holds in memory.
  term::Cmd save = saveStore(*cfg_, change, storeOrder_);
  change(*cfg_);
  return save;
}

void App::keepStore(const StoreSavedMsg& msg) {
  if (!msg.saved || msg.seq <= storeSeen_) return;
  storeSeen_ = msg.seq;
  *cfg_ = *msg.saved;
}

}  // namespace tallybrook::tui

/*
 * Builds a session whose real client points at an in-process FakeServer, with a fixed clock and
 * with a clipboard and browser that record what they are given. It also offers helpers that run
 * commands synchronously on the test's thread and collect the messages they yield.
 */
#include "support/tui_session.h"

#include "api/client.h"
#include "tui/requests.h"

namespace tallybrook::tui::testing {

FakeSession::FakeSession() {
  // A fixed instant keeps times shown in tests repeatable.
  world->clock = [] { return base::Time::FromUnix(1'800'000'000); };
  world->newClient = [](std::string_view server, std::string token) {
    return api::Client::New(server, std::move(token));
  };
  world->copy = [this](std::string_view text) {
    copied.emplace_back(text);
    return clipboardSequence;
  };
  // Every URL is recorded. Opening fails only when browserWorks is false.
  world->openURL = [this](std::string_view url) -> base::Result<void> {
    opened.emplace_back(url);
    if (!browserWorks) return base::Error("no browser");
    return {};
  };
  s.account.Server = server.URL();
  s.account.Email = "ann@acme.test";
  s.account.Token = "token";
  // server and world are declared before s, so both exist here. The client reaches the fake at
  // server.URL().
  s.client = std::make_shared<api::Client>(world->newClient(s.account.Server, s.account.Token));
  s.world = world;
}

void FakeSession::Grant(std::vector<std::string> permissions, std::string role) {
  auto me = std::make_shared<api::Me>();
  me->Email = s.account.Email;
  me->Role = std::move(role);
  me->Permissions = std::move(permissions);
  s.me = me;
}

void FakeSession::Answer(const std::string& method, const std::string& path,
                         const std::string& body, int status) {
  server.Handle(method, "/api/v1" + path, tallybrook::testing::Answer::JSON(status, body));
}

term::KeyMsg Key(const std::string& name) {
  size_t codePoints = 0;
  // Bytes that are not UTF-8 continuation bytes are counted, which gives code points. "é" counts 1
  // and keeps its text, while "enter" counts 5 and gets none.
  for (unsigned char c : name) codePoints += (c & 0xc0) != 0x80;
  return term::KeyMsg{name, codePoints == 1 ? name : "", false};
}

term::Msg Follow(const term::Cmd& cmd) {
  term::Msg m = cmd ? cmd() : term::Msg();
  // Nested requests are unwrapped until a message that is not a request appears.
  if (const auto* r = std::any_cast<tui::RequestMsg>(&m)) return Follow(r->cmd);
  return m;
}

std::vector<term::Msg> RunCmd(const term::Cmd& cmd, bool requests) {
  std::vector<term::Msg> out;
  if (!cmd) return out;
  term::Msg m = cmd();
  const std::vector<term::Cmd>* more = nullptr;
  if (const auto* b = std::any_cast<term::BatchMsg>(&m)) more = &b->cmds;
  if (const auto* q = std::any_cast<term::SequenceMsg>(&m)) more = &q->cmds;
  if (const auto* r = std::any_cast<tui::RequestMsg>(&m); r != nullptr && requests) {
    // The command is copied first because r points into m, which is moved on the next line.
    term::Cmd sent = r->cmd;
    out.push_back(std::move(m));
    auto got = RunCmd(sent, requests);
    out.insert(out.end(), got.begin(), got.end());
    return out;
  }
  if (more == nullptr) {
    // A form that loads first: the opening, then what its load yields.
    if (const auto* o = std::any_cast<OpeningMsg>(&m)) {
      // The load runs before m is moved, since o points into m. The opening message is still
      // placed first in the output.
      auto loaded = RunCmd(o->load, requests);
      out.push_back(std::move(m));
      out.insert(out.end(), loaded.begin(), loaded.end());
      return out;
    }
    if (m.has_value()) out.push_back(std::move(m));
    return out;
  }
  for (const auto& c : *more) {
    auto got = RunCmd(c, requests);
    out.insert(out.end(), got.begin(), got.end());
  }
  return out;
}

}  // namespace tallybrook::tui::testing

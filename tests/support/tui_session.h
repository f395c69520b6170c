#pragma once

// A session of the app whose client talks to an in-process fake server, with a clipboard and
// a browser that record what they are given, for tests of actions and tabs.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_server.h"
#include "term/keys.h"
#include "term/program.h"
#include "tui/app.h"
#include "tui/session.h"
#include "tui/world.h"

namespace tallybrook::tui::testing {

struct FakeSession {
  tallybrook::testing::FakeServer server;
  std::vector<std::string> copied;
  std::vector<std::string> opened;
  bool browserWorks = true;
  // What the clipboard hands back: the terminal sequence when no clipboard tool is there.
  std::string clipboardSequence;
  std::shared_ptr<World> world = std::make_shared<World>();
  Session s;

  // The user is unknown (every action allowed) until Grant.
  FakeSession();
  // The user becomes known, with exactly these permissions, in the role.
  void Grant(std::vector<std::string> permissions, std::string role = "Viewer");

  // Answers method and path (under /api/v1) with status and a JSON body.
  void Answer(const std::string& method, const std::string& path, const std::string& body,
              int status = 200);
  // How many requests the server has received.
  size_t Requests() const { return server.RequestCount(); }
};

// Runs a command on this thread, following batches, sequences, the load of a form that loads
// first and, with requests, the command of a request (the RequestMsg itself comes first, then
// what its command yields), and returns the messages it yields.
std::vector<term::Msg> RunCmd(const term::Cmd& cmd, bool requests = true);

// The message a command yields; for a request, the message its command yields.
term::Msg Follow(const term::Cmd& cmd);

// The first message of the type, also inside the app's mark of the session it is for.
template <class T>
const T* Find(const std::vector<term::Msg>& msgs) {
  for (const auto& m : msgs) {
    const term::Msg* at = &m;
    while (const auto* marked = std::any_cast<SessionMsg>(at)) at = &marked->msg;
    if (const T* t = std::any_cast<T>(at)) return t;
  }
  return nullptr;
}

// A key as the terminal names it; a single character is also its text.
term::KeyMsg Key(const std::string& name);

}  // namespace tallybrook::tui::testing

#pragma once

// A session of the app whose client talks to an in-process fake server, with a clipboard and
// a browser that record what they are given, for tests of actions and tabs. RunCmd and Find of
// support/app_harness.h run their commands.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_server.h"
#include "tui/session.h"
#include "tui/world.h"

namespace tallybrook::tui::testing {

struct FakeSession {
  tallybrook::testing::FakeServer server;
  std::vector<std::string> copied;
  std::vector<std::string> opened;
  bool browserWorks = true;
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

}  // namespace tallybrook::tui::testing

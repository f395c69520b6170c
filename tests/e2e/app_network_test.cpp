// The app against a dev server that answers late: the real binary on a pseudo-terminal.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config/config.h"
#include "support/devserver.h"
#include "support/process.h"

namespace tallybrook {
namespace {

using testing::DevServer;
using testing::PtyProcess;
using testing::StripEscapes;
using testing::TempDir;

struct SlowApp {
  TempDir dir;
  std::string configPath = dir.File("config.json");
  std::unique_ptr<PtyProcess> pty;

  SlowApp(const DevServer& server, int cols, int rows) {
    config::Config cfg(configPath);
    config::Account a;
    a.Server = server.URL();
    a.Email = DevServer::kOwner;
    a.Token = server.Token();
    a.OrgName = "Acme Tools";
    a.ExpiresAt = config::TokenExpiry(a.Token);
    cfg.Upsert(a);
    cfg.KeepTokensInFile();
    EXPECT_TRUE(cfg.Save());
    std::map<std::string, std::string> env{{"TERM", "xterm-256color"},
                                           {"PATH", "/usr/bin:/bin"},
                                           {"HOME", dir.path()},
                                           {"TALLYBROOK_CONFIG", configPath}};
    pty = std::make_unique<PtyProcess>(TALLYBROOK_BIN, std::vector<std::string>{}, env, cols, rows);
  }
  // Waits for text drawn after the first `from` bytes of output.
  bool WaitForAfter(size_t from, const std::string& text) {
    for (int i = 0; i < 400; ++i) {
      if (StripEscapes(pty->Raw().substr(from)).find(text) != std::string::npos) return true;
      pty->WaitFor("\x01", std::chrono::milliseconds(50));  // reads what is there
    }
    return false;
  }
  bool Type(const std::string& keys, const std::string& expect) {
    size_t from = pty->Raw().size();
    pty->Write(keys);
    return WaitForAfter(from, expect);
  }
};

size_t Asked(const DevServer& server, const std::string& path) {
  size_t n = 0;
  for (const auto& r : server.Requests()) n += r.method == "GET" && r.path == path;
  return n;
}

// Every answer of the licences tab takes a second: the footer says what loads, the three
// requests go out together, and ctrl+r pressed again and again while one reload is on its way
// starts no other one and says "Refreshed." once it is in. At both terminal sizes.
TEST(AppNetwork, SlowTabShowsWhatLoadsAndReloadsOnce) {
  DevServer server;
  for (const char* path : {"/api/v1/licenses", "/api/v1/products", "/api/v1/policies"}) {
    server.Fault("GET", path, 0, "", 1000);
  }
  for (auto [cols, rows] : {std::pair{80, 24}, std::pair{112, 40}}) {
    SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
    SlowApp app(server, cols, rows);
    ASSERT_TRUE(app.pty->WaitFor("RECENTLY ISSUED", std::chrono::seconds(20))) << app.pty->Text();
    ASSERT_TRUE(app.Type("l", "◌ Loading licenses…")) << app.pty->Text();
    ASSERT_TRUE(app.WaitForAfter(0, "showing all")) << app.pty->Text();
    server.ClearRequests();
    size_t from = app.pty->Raw().size();
    app.pty->Write(std::string(8, '\x12'));  // ctrl+r, eight times at once
    ASSERT_TRUE(app.WaitForAfter(from, "Refreshed.")) << app.pty->Text();
    EXPECT_EQ(Asked(server, "/api/v1/licenses"), 1u);
    EXPECT_EQ(Asked(server, "/api/v1/products"), 1u);
    EXPECT_EQ(Asked(server, "/api/v1/policies"), 1u);
    app.pty->Write("q");
    EXPECT_EQ(app.pty->Wait(), 0) << app.pty->Text();
  }
}

// A product the server refuses (its name is taken) brings the form back with the server's
// sentence; sent again when the session has expired, it goes to the sign-in screen with the
// e-mail filled in, and after signing in the form is back with what was typed, not sent again
// until enter. At both terminal sizes.
TEST(AppNetwork, RefusedAndExpiredSubmissionsKeepTheForm) {
  DevServer server;
  const std::string token = server.Token();
  for (auto [cols, rows] : {std::pair{80, 24}, std::pair{112, 40}}) {
    SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
    const std::string name = "Pty Product " + std::to_string(cols);
    SlowApp app(server, cols, rows);
    ASSERT_TRUE(app.pty->WaitFor("RECENTLY ISSUED", std::chrono::seconds(20))) << app.pty->Text();
    ASSERT_TRUE(app.Type("p", "a product is the app you sell")) << app.pty->Text();
    ASSERT_TRUE(app.Type("n", "Product name")) << app.pty->Text();
    ASSERT_TRUE(app.Type("Acme Editor\r", "Description")) << app.pty->Text();
    ASSERT_TRUE(app.Type("notes\r", "A product named \"Acme Editor\" already exists."))
        << app.pty->Text();

    // Sent again with another name, the session has expired meanwhile.
    server.Fault("POST", "/api/v1/products", 401, R"({"detail":"Your session has expired."})");
    app.pty->Write("\x15" + name + "\r");  // ctrl+u clears the name
    ASSERT_TRUE(app.Type("\r", "Your session expired. Sign in again.")) << app.pty->Text();
    EXPECT_TRUE(app.WaitForAfter(0, DevServer::kOwner)) << "the e-mail is filled in";
    server.ClearFaults();
    server.ClearRequests();
    size_t from = app.pty->Raw().size();
    app.pty->Write(std::string(DevServer::kPassword) + "\r");
    ASSERT_TRUE(app.WaitForAfter(from, "New product")) << app.pty->Text();
    EXPECT_TRUE(app.WaitForAfter(from, name)) << app.pty->Text();
    EXPECT_TRUE(app.WaitForAfter(from, "notes")) << app.pty->Text();
    for (const auto& r : server.Requests()) {
      EXPECT_FALSE(r.method == "POST" && r.path == "/api/v1/products") << "sent on its own";
    }

    ASSERT_TRUE(app.Type("\r\r", "Created " + name + ".")) << app.pty->Text();
    EXPECT_NE(server.Call("GET", "/products", "", token).find(name), std::string::npos);
    app.pty->Write("q");
    EXPECT_EQ(app.pty->Wait(), 0) << app.pty->Text();
  }
}

// A megabyte pasted into the list's filter goes in as one line, and ctrl+c right after it
// still ends the app.
TEST(AppNetwork, LargePasteThenCtrlC) {
  DevServer server;
  SlowApp app(server, 112, 40);
  ASSERT_TRUE(app.pty->WaitFor("RECENTLY ISSUED", std::chrono::seconds(20))) << app.pty->Text();
  ASSERT_TRUE(app.Type("l", "showing all")) << app.pty->Text();
  ASSERT_TRUE(app.Type("/", "type to filter")) << app.pty->Text();
  std::string paste = "\x1b[200~";
  while (paste.size() < (1u << 20)) paste += "no such licence\r\n";
  paste += "\x1b[201~";
  size_t from = app.pty->Raw().size();
  app.pty->Write(paste);
  ASSERT_TRUE(app.WaitForAfter(from, "Nothing matches “no such licence no such licence"))
      << StripEscapes(app.pty->Raw().substr(from));
  app.pty->Write("\x03");
  EXPECT_EQ(app.pty->Wait(), 0) << StripEscapes(app.pty->Raw().substr(from));
}

}  // namespace
}  // namespace tallybrook

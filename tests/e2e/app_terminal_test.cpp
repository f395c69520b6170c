// The app on the terminals users have: job control from an interactive shell, terminals that
// cannot place the cursor, locales that are not UTF-8.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <regex>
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

struct Terminal {
  TempDir dir;
  std::string configPath = dir.File("config.json");
  std::unique_ptr<PtyProcess> pty;

  void SaveSession(const DevServer& server) {
    config::Account a;
    a.Server = server.URL();
    a.Email = DevServer::kOwner;
    a.Token = server.Token();
    a.OrgName = "Acme Tools";
    a.Role = "Owner";
    a.Plan = "Growth";
    a.ExpiresAt = config::TokenExpiry(a.Token);
    if (a.ExpiresAt.IsZero()) a.ExpiresAt = base::Time::Now().Add(std::chrono::hours(5));
    config::Config cfg(configPath);
    cfg.Upsert(a);
    ASSERT_TRUE(cfg.Save());
  }

  std::map<std::string, std::string> Env(const std::map<std::string, std::string>& extra) const {
    std::map<std::string, std::string> env{{"TERM", "xterm-256color"},
                                           {"PATH", "/usr/bin:/bin"},
                                           {"HOME", dir.path()},
                                           {"TALLYBROOK_CONFIG", configPath},
                                           {"TALLYBROOK_INSECURE_STORAGE", "1"},
                                           {"PS1", "$ "}};
    for (const auto& [k, v] : extra) env[k] = v;
    return env;
  }

  // Waits for text drawn after the first `from` bytes of output.
  bool WaitForAfter(size_t from, const std::string& text,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
      if (StripEscapes(pty->Raw().substr(from)).find(text) != std::string::npos) return true;
      pty->WaitFor("\x01", std::chrono::milliseconds(50));  // reads what is there
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }
  bool Type(const std::string& keys, const std::string& expect) {
    size_t from = pty->Raw().size();
    pty->Write(keys);
    return WaitForAfter(from, expect);
  }
  // Runs `stty -g` in the shell and returns the modes it printed.
  std::string ShellModes() {
    static const std::regex modes("([0-9a-f]+(:[0-9a-f]+){10,})");
    size_t from = pty->Raw().size();
    pty->Write("stty -g; echo stty-done\r");
    if (!WaitForAfter(from, "stty-done\n")) return "no answer";
    std::string text = StripEscapes(pty->Raw().substr(from));
    std::smatch m;
    return std::regex_search(text, m, modes) ? m[1].str() : "no modes";
  }
};

// ctrl+z from the app (and from a command's form), and a stop sent from outside, give the shell
// its terminal back as it was; fg takes it again: raw mode, and the frame drawn anew.
TEST(AppTerminal, StoppedAndContinuedFromAnInteractiveShell) {
  const DevServer& server = testing::SharedDevServer();
  const struct {
    const char* name;
    std::string command;
    std::string shown;
  } programs[] = {
      {"app", TALLYBROOK_BIN, "Acme Tools · Growth"},
      {"form", std::string(TALLYBROOK_BIN) + " products create", "Product name"},
  };
  for (const auto& program : programs) {
    SCOPED_TRACE(program.name);
    Terminal t;
    t.SaveSession(server);
    t.pty = std::make_unique<PtyProcess>("/bin/bash",
                                         std::vector<std::string>{"--norc", "--noprofile", "-i"},
                                         t.Env({{"TALLYBROOK_SERVER", server.URL()}}), 100, 30);
    ASSERT_TRUE(t.WaitForAfter(0, "$ ")) << t.pty->Text();
    const std::string before = t.ShellModes();
    ASSERT_NE(before.find(':'), std::string::npos) << before;

    ASSERT_TRUE(t.Type(program.command + "\r", program.shown)) << t.pty->Text();
    for (const char* way : {"ctrl+z", "outside"}) {
      SCOPED_TRACE(way);
      EXPECT_FALSE(t.pty->LineMode());
      size_t from = t.pty->Raw().size();
      if (std::string(way) == "ctrl+z") {
        t.pty->Write("\x1a");
      } else {
        ASSERT_TRUE(t.pty->SignalForeground(SIGTSTP));  // as `kill -TSTP` from another window
      }
      ASSERT_TRUE(t.WaitForAfter(from, "Stopped")) << StripEscapes(t.pty->Raw().substr(from));
      EXPECT_EQ(t.ShellModes(), before);

      from = t.pty->Raw().size();
      t.pty->Write("fg\r");
      ASSERT_TRUE(t.WaitForAfter(from, program.shown)) << t.pty->Text();
      EXPECT_FALSE(t.pty->LineMode()) << "raw again";
      if (std::string(program.name) == "app") {
        const std::string& raw = t.pty->Raw();
        EXPECT_NE(raw.find("\x1b[?1049h", from), std::string::npos) << "alternate screen";
        EXPECT_NE(raw.find("\x1b[?2004h", from), std::string::npos) << "bracketed paste";
        EXPECT_NE(raw.find("\x1b[?1006h", from), std::string::npos) << "mouse reports";
        // One key, no Enter: it acts at once.
        ASSERT_TRUE(t.Type("a", "ACCOUNTS ON THIS COMPUTER")) << t.pty->Text();
        ASSERT_TRUE(t.Type("o", "QUICK ACTIONS")) << t.pty->Text();  // lines that change
      }
    }
    size_t from = t.pty->Raw().size();
    t.pty->Write(std::string(program.name) == "app" ? "q" : "\x03");
    ASSERT_TRUE(t.WaitForAfter(from, "$ ")) << t.pty->Text();
    EXPECT_EQ(t.ShellModes(), before);
    t.pty->Write("exit\r");
    EXPECT_EQ(t.pty->Wait(), 0);
  }
}

TEST(AppTerminal, TerminalsWithoutCursorAddressingGetTheCommandsInstead) {
  for (const char* term : {"dumb", ""}) {
    SCOPED_TRACE(term);
    Terminal t;
    t.pty = std::make_unique<PtyProcess>(TALLYBROOK_BIN, std::vector<std::string>{},
                                         t.Env({{"TERM", term}}), 80, 24);
    EXPECT_EQ(t.pty->Wait(), 1) << t.pty->Text();
    const std::string text = t.pty->Text();
    EXPECT_NE(text.find("cannot draw the full-screen app"), std::string::npos) << text;
    EXPECT_NE(text.find("tallybrook --help"), std::string::npos) << text;
    EXPECT_EQ(t.pty->Raw().find("\x1b[?1049h"), std::string::npos) << "no alternate screen";
    EXPECT_EQ(t.pty->Raw().find("\x1b["), std::string::npos) << "no escape at all";
  }
}

// With a locale that is not UTF-8 the app draws in ASCII, and the frame still lines up.
TEST(AppTerminal, ANonUTF8LocaleDrawsASCII) {
  const DevServer& server = testing::SharedDevServer();
  for (const char* lang : {"C", "POSIX", "fr_FR.ISO-8859-1"}) {
    SCOPED_TRACE(lang);
    Terminal t;
    t.SaveSession(server);
    t.pty = std::make_unique<PtyProcess>(
        TALLYBROOK_BIN, std::vector<std::string>{},
        t.Env({{"LANG", lang}, {"TALLYBROOK_SERVER", server.URL()}}), 80, 24);
    ASSERT_TRUE(t.WaitForAfter(0, "Acme Tools - Growth - owner@acme.test")) << t.pty->Text();
    ASSERT_TRUE(t.Type("?", "+----")) << t.pty->Text();
    // Closed: the lines under the box are drawn again (the header above it stays as it was).
    ASSERT_TRUE(t.Type("x", "> Issue a license")) << t.pty->Text();
    t.pty->Write("q");
    EXPECT_EQ(t.pty->Wait(), 0) << t.pty->Text();
    for (unsigned char ch : t.pty->Raw()) {
      ASSERT_LT(ch, 0x80) << "a byte outside ASCII in: " << t.pty->Text();
    }
  }
}

// Clicks arrive as SGR mouse reports; reporting is off again however the app ends, and a
// setting leaves the mouse to the terminal.
TEST(AppTerminal, MouseClicksOpenTabsAndReportingEndsWithTheApp) {
  const DevServer& server = testing::SharedDevServer();
  const std::string on = "\x1b[?1006h", off = "\x1b[?1006l";
  for (const char* end : {"q", "SIGTERM", "setting"}) {
    SCOPED_TRACE(end);
    const bool setting = std::string(end) == "setting";
    Terminal t;
    t.SaveSession(server);
    std::map<std::string, std::string> extra{{"TALLYBROOK_SERVER", server.URL()}};
    if (setting) extra["TALLYBROOK_MOUSE"] = "0";
    t.pty = std::make_unique<PtyProcess>(TALLYBROOK_BIN, std::vector<std::string>{}, t.Env(extra),
                                         100, 30);
    ASSERT_TRUE(t.WaitForAfter(0, "Acme Tools · Growth")) << t.pty->Text();
    if (setting) {
      EXPECT_EQ(t.pty->Raw().find(on), std::string::npos);
      t.pty->Write("q");
      EXPECT_EQ(t.pty->Wait(), 0);
      continue;
    }
    ASSERT_NE(t.pty->Raw().find(on), std::string::npos);
    // The tab bar is the third line: " o overview   p products   l licenses   k api keys ...".
    ASSERT_TRUE(t.Type("\x1b[<0;15;3M", "a product is the app you sell")) << t.pty->Text();
    ASSERT_TRUE(t.Type("\x1b[<0;54;3M\x1b[<0;54;3m", "ACCOUNTS ON THIS COMPUTER")) << t.pty->Text();
    if (std::string(end) == "q") {
      t.pty->Write("q");
      EXPECT_EQ(t.pty->Wait(), 0);
    } else {
      ASSERT_TRUE(t.pty->SignalForeground(SIGTERM));
      EXPECT_EQ(t.pty->Wait(), 128 + SIGTERM);
    }
    const std::string& raw = t.pty->Raw();
    EXPECT_NE(raw.find(off, raw.rfind(on)), std::string::npos) << "reporting turned off";
  }
}

}  // namespace
}  // namespace tallybrook

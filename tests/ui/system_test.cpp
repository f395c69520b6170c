/*
 * Tests the clipboard, URL-opening and executable-lookup helpers by pointing PATH at a temporary
 * directory of fake shell tools named xclip, wl-copy and xdg-open. Each script records what it
 * received in a file in that same directory. The tests read those files back to check the
 * arguments, the stdin contents, or whether the tool ran at all. The environment is handed to each
 * helper as a MapEnv built per test, so the test process's own variables do not decide which tool
 * is chosen.
 */
#include "ui/system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "support/process.h"

namespace tallybrook::ui {
namespace {

namespace fs = std::filesystem;
// MapEnv from a list of variables (a lone pair would be ambiguous with the copy constructor).
base::MapEnv Env(std::map<std::string, std::string> vars) { return base::MapEnv(std::move(vars)); }

// A temporary directory of fake tools, removed afterwards.
class SystemTest : public ::testing::Test {
 protected:
  // Writes a /bin/sh script with the given body and marks it 0755; the execute bit matters because
  // FindExecutable turns down plain files, as the last test shows.
  void Tool(const std::string& name, const std::string& body) {
    std::string path = dir_ + "/" + name;
    // The temporary ofstream is flushed and closed at the end of this statement, so the script is
    // complete before chmod runs.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
  }
  // Path of a file a fake tool writes, kept in the same directory as the tools.
  std::string Out(const std::string& name) const { return dir_ + "/" + name; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Waits (bounded) for a file written by a program we did not wait for.
  static bool WaitForFile(const std::string& path) {
    // 500 tries of 10 ms give up after about five seconds; requiring a non-empty file avoids
    // reading one that exists but is not yet filled.
    for (int k = 0; k < 500; k++) {
      if (fs::exists(path) && fs::file_size(path) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Declared before dir_ so it is constructed first, since dir_'s initializer reads its path.
  testing::TempDir tmp_;
  const std::string dir_ = tmp_.path();
};

// Each expected value is standard base64 of the input between the clipboard OSC 52 prefix and a
// BEL; one and three bytes check two and zero padding characters, and empty input gives an empty
// payload.
TEST(OSC52, EncodesBase64) {
  EXPECT_EQ(OSC52("hello"), "\x1b]52;c;aGVsbG8=\x07");
  EXPECT_EQ(OSC52("a"), "\x1b]52;c;YQ==\x07");
  EXPECT_EQ(OSC52("abc"), "\x1b]52;c;YWJj\x07");
  EXPECT_EQ(OSC52(""), "\x1b]52;c;\x07");
}

// The sequence carries the text in clear: it goes to a terminal, never into a file or pipe.
TEST_F(SystemTest, CopyFallsBackToOSC52OnlyOnATerminal) {
  // An empty PATH means no clipboard tool can be found, leaving only the terminal escape.
  const base::MapEnv noTools = Env({{"PATH", ""}, {"DISPLAY", ":0"}});
  std::ostringstream terminal;
  // The third argument says whether the stream is a terminal; with true the escape goes to it and
  // the outcome is Terminal.
  EXPECT_EQ(Copy("secret-key", terminal, true, noTools), CopyOutcome::Terminal);
  EXPECT_EQ(terminal.str(), OSC52("secret-key"));
  std::ostringstream file;
  // With false nothing is written at all and the outcome is NotCopied.
  EXPECT_EQ(Copy("secret-key", file, false, noTools), CopyOutcome::NotCopied);
  EXPECT_EQ(file.str(), "");
}

TEST_F(SystemTest, CopyWritesToTheClipboardTool) {
  // The script exits 3 unless called with exactly -selection clipboard, so a wrong argument list
  // leaves no got file and the comparison below fails.
  Tool("xclip", "[ \"$1 $2\" = \"-selection clipboard\" ] || exit 3\ncat > " + Out("got"));
  std::ostringstream err;
  EXPECT_EQ(Copy("TB-1234-ABCD", err, false, Env({{"PATH", dir_}, {"DISPLAY", ":0"}})),
            CopyOutcome::Clipboard);
  // An empty stream shows that no escape or message was written once the tool succeeded.
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(Read(Out("got")), "TB-1234-ABCD");
}

TEST_F(SystemTest, CopyPrefersWaylandAndSkipsFailingTools) {
  // Tried first, exits without reading: the write must not kill us with SIGPIPE.
  Tool("wl-copy", "touch " + Out("wl-tried") + "; exit 1");
  Tool("xclip", "cat > " + Out("copied"));
  std::ostringstream err;
  std::string big(256 * 1024, 'k');  // more than a pipe holds
  // WAYLAND_DISPLAY makes wl-copy the first choice; it fails, so Copy has to move on to xclip,
  // which DISPLAY makes usable.
  Copy(big, err, true, Env({{"PATH", dir_}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}));
  // The stream is a terminal here, so any bytes on it mean Copy fell back to OSC 52 instead of
  // using xclip.
  EXPECT_TRUE(err.str().empty()) << err.str().size() << " bytes on stderr";
  EXPECT_TRUE(fs::exists(Out("wl-tried")));
  // Compared with == rather than EXPECT_EQ so a failure does not print 256 KiB of text.
  EXPECT_TRUE(Read(Out("copied")) == big) << "clipboard tool got other text";
}

TEST_F(SystemTest, CopyIgnoresX11ToolsWithoutDisplay) {
  Tool("xclip", "cat > " + Out("copied"));
  std::ostringstream err;
  // Without DISPLAY, xclip is passed over even though it is on PATH, and with no Wayland variable
  // either the terminal escape is the only route.
  Copy("x", err, true, Env({{"PATH", dir_}}));
  EXPECT_EQ(err.str(), OSC52("x"));
  EXPECT_FALSE(fs::exists(Out("copied")));
}

TEST_F(SystemTest, OpenURLStartsTheOpenerWithTheURLAsOneArgument) {
  // Prints the argument count and each argument followed by |, into a temporary file renamed
  // afterwards, so WaitForFile never reads a partial result.
  Tool("xdg-open", "printf '%s|' \"$#\" \"$@\" > " + Out("args.tmp") + " && mv " + Out("args.tmp") +
                       " " + Out("args"));
  // A $(...) substitution, an & and a space in the URL; the expected 1| prefix shows it arrives as
  // a single argument, none of it run by a shell.
  std::string url = "https://dash.example.test/org?a=1&b=$(touch /tmp/nope) x";
  ASSERT_TRUE(OpenURL(url, Env({{"PATH", dir_}})).ok());
  // OpenURL returns without waiting for the opener, so the test polls for its output.
  ASSERT_TRUE(WaitForFile(Out("args")));
  EXPECT_EQ(Read(Out("args")), "1|" + url + "|");
}

TEST_F(SystemTest, OpenURLFailsCleanly) {
  // With no opener found, the error text must name xdg-open.
  auto none = OpenURL("https://example.test", Env({{"PATH", ""}}));
  ASSERT_FALSE(none.ok());
  EXPECT_NE(none.error().Text().find("xdg-open"), std::string::npos);

  Tool("xdg-open", "touch " + Out("ran"));
  // A file URL, an option-like string, a javascript URL and one with a newline are each refused
  // before the opener starts, which the missing ran file confirms.
  for (const char* url : {"file:///etc/passwd", "-x", "javascript:alert(1)", "https://a\nb"}) {
    EXPECT_FALSE(OpenURL(url, Env({{"PATH", dir_}})).ok()) << url;
  }
  EXPECT_FALSE(fs::exists(Out("ran")));
}

TEST_F(SystemTest, FindExecutableNeedsAnExecutableFile) {
  Tool("tool", "true");
  std::ofstream(Out("plain")) << "x";
  fs::create_directory(Out("dir"));
  // A nonexistent directory first in the search path checks that lookup continues past it.
  std::string path = "/nonexistent:" + dir_;
  EXPECT_EQ(FindExecutable("tool", path), dir_ + "/tool");
  EXPECT_EQ(FindExecutable("plain", path), "");
  EXPECT_EQ(FindExecutable("dir", path), "");
  // An empty search path finds nothing, even for a tool that exists.
  EXPECT_EQ(FindExecutable("tool", ""), "");
  EXPECT_EQ(FindExecutable("../tool", dir_), "");
}

}  // namespace
}  // namespace tallybrook::ui

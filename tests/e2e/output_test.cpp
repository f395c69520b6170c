// The built program with its standard output on a full disk: nothing it prints arrives, so
// no command may report success.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/devserver.h"
#include "support/process.h"

namespace tallybrook {
namespace {

using testing::RunProgram;
using testing::TempDir;

TEST(OutputE2E, WritesToAFullDiskFailWithOneSentence) {
  const testing::DevServer& server = testing::SharedDevServer();
  TempDir dir;
  const std::vector<std::vector<std::string>> commands = {
      {"--help"},   {"--version"},          {"completion", "bash"}, {"help", "licenses"},
      {"licenses"}, {"licenses", "--json"}, {"products"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    // The shell only points standard output at /dev/full; the program runs as itself.
    std::vector<std::string> shellArgs{"-c", "exec \"$0\" \"$@\" >/dev/full", TALLYBROOK_BIN};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    auto r = RunProgram("/bin/sh", {.args = shellArgs,
                                    .env = {{"TALLYBROOK_CONFIG", dir.File("config.json")},
                                            {"TALLYBROOK_TOKEN", server.Token()},
                                            {"TALLYBROOK_SERVER", server.URL()}}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "✗ Could not write the output: standard output is full or closed\n");
  }
}

}  // namespace
}  // namespace tallybrook

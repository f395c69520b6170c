#include "term/background.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace term {
namespace {

TEST(BackgroundReply, OnlyTerminatedAnswersCount) {
  struct Case {
    std::string reply;
    std::optional<bool> dark;
  };
  const Case cases[] = {
      {"\x1b]11;rgb:0000/0000/0000\x07", true},
      {"\x1b]11;rgb:ffff/ffff/ffff\x1b\\", false},
      {"\x1b]11;rgb:1/e/2\x07\x1b[?62;22c", false},  // DA1 after the answer
      {"\x1b]11;rgba:ff/ff/ff/80\x07", false},
      {"\x1b[?62c\x1b]11;rgb:10/10/10\x1b\\", true},
      // Torn answers: a timeout may cut the reply anywhere, even inside a channel.
      {"\x1b]11;rgb:1/e/2", std::nullopt},
      {"\x1b]11;rgb:ffff/ffff/ff", std::nullopt},
      {"\x1b]11;rgb:ffff/ffff/ffff\x1b", std::nullopt},
      {"\x1b]11;rgb:ffff/ffff/ffff\x1b[?62c", std::nullopt},
      {"\x1b]11;rgb:ffff/ffff/fffff\x07", std::nullopt},  // five digits
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseBackgroundReply(c.reply), c.dark) << testing::PrintToString(c.reply);
  }
}

}  // namespace
}  // namespace term

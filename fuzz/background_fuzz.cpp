// The terminal's answer about its background colour: an answer counts only when terminated,
// so the same reply cut before its terminator gives nothing, and whatever follows a
// terminated answer does not change it. COLORFGBG values never fail.
#include "fuzz.h"
#include "term/background.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  (void)term::DarkFromColorFGBG(reply);
  const auto dark = term::ParseBackgroundReply(reply);
  if (!dark) return 0;
  const size_t start = reply.find("\x1b]11;");
  FUZZ_CHECK(start != std::string::npos, fuzz::Show(reply));
  const size_t end = reply.find_first_of("\x07\x1b", start + 5);
  FUZZ_CHECK(end != std::string::npos, "no terminator in " + fuzz::Show(reply));
  FUZZ_CHECK(!term::ParseBackgroundReply(reply.substr(0, end)), fuzz::Show(reply.substr(0, end)));
  FUZZ_CHECK(term::ParseBackgroundReply(reply + "\x1b[?62;22c") == dark, fuzz::Show(reply));
  return 0;
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// Shared by the fuzz targets: a failed check prints what broke and aborts, which libFuzzer
// reports as a finding with the input saved beside it.
#define FUZZ_CHECK(cond, what)                                                             \
  do {                                                                                     \
    if (!(cond)) {                                                                         \
      std::fprintf(stderr, "check failed at %s:%d: %s\n  %s\n", __FILE__, __LINE__, #cond, \
                   std::string(what).c_str());                                             \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)

namespace fuzz {

// Takes leading bytes off the input for parameters; what is left is the text under test.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : s_(reinterpret_cast<const char*>(data), size) {}

  uint8_t Byte() {
    if (s_.empty()) return 0;
    const auto b = static_cast<uint8_t>(s_.front());
    s_.remove_prefix(1);
    return b;
  }
  // The text up to the next separator (consumed), or all that is left.
  std::string_view Until(char sep) {
    const size_t at = s_.find(sep);
    std::string_view part = s_.substr(0, at);
    s_.remove_prefix(at == std::string_view::npos ? s_.size() : at + 1);
    return part;
  }
  std::string_view Rest() const { return s_; }
  bool Empty() const { return s_.empty(); }

 private:
  std::string_view s_;
};

// The input in printable form, for check messages.
inline std::string Show(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out + "\"";
}

}  // namespace fuzz

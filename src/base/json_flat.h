#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/json_bytes.h"

// A reader of the flat objects most records arrive as, which builds no tree and copies nothing.
namespace tallybrook::base::json {

// One member of an object read by ReadFlatObject: its key and its text, nullopt for null.
struct FlatMember {
  static constexpr size_t kUnexpected = static_cast<size_t>(-1);
  std::string_view key;
  std::optional<std::string_view> text;
  // Where the key is among the keys the reader was told to expect; kUnexpected if it is not.
  size_t expected = kUnexpected;
};

// The keys a record of one kind has, in the order they are usually sent, for ReadFlatObject:
// texts without quotes, backslashes or control bytes (checked as it is built, so a wrong key
// does not compile).
class FlatKeys {
 public:
  static constexpr size_t kMax = 16;
  template <size_t N>
  consteval FlatKeys(const std::string_view (&keys)[N]) : count_(N) {
    static_assert(N <= kMax, "more keys than a FlatKeys holds");
    for (size_t k = 0; k < N; ++k) {
      for (char c : keys[k]) {
        // Not a constant expression, so a key that would need escaping does not compile.
        if (!StandsForItself(c)) throw "key needs escaping";
      }
      keys_[k] = keys[k];
    }
  }
  size_t size() const { return count_; }
  std::string_view operator[](size_t k) const { return keys_[k]; }

 private:
  std::string_view keys_[kMax] = {};
  size_t count_;
};

// Reads a JSON object at the start of text whose members' values are all texts or null, with
// no escapes in keys or texts: the shape of most records a service sends. The members, in
// their order, go to members (at most max of them) and their number to count. Returns the
// bytes the object took, or 0 when it is of another shape, has more members or is cut off; a
// parser then reads it, and reads the same texts where this one accepts. Nothing is changed or
// copied: the views point into text.
//
// With keys, a member whose key is the one after the last found in their order is recognised
// without scanning the key, and every member is told its key's place among them.
size_t ReadFlatObject(std::string_view text, FlatMember* members, size_t max, size_t& count,
                      const FlatKeys* keys = nullptr);

}  // namespace tallybrook::base::json

// A list read as it arrives, in pieces of any size, is read exactly as the whole text is:
// accepted or refused alike, with the same elements in the same order.
#include <string>
#include <vector>

#include "base/json.h"
#include "base/json_flat.h"
#include "base/json_list.h"
#include "base/json_writer.h"
#include "fuzz.h"

namespace {

using namespace tallybrook;

std::string text(const base::json::Value& v) { return base::json::Writer(false).Copy(v).Take(); }

// Reads objects of texts and nulls without the parser, and writes what it read as the copy
// writer writes the parsed value.
class FlatTexts final : public base::json::ElementShortcut {
 public:
  explicit FlatTexts(std::vector<std::string>& seen) : seen_(seen) {}
  size_t Read(std::string_view text) override {
    return base::json::ReadFlatObject(text, members_, std::size(members_), count_);
  }
  base::Result<void> Deliver() override {
    base::json::Writer w(false);
    w.StartObject();
    for (size_t i = 0; i < count_; ++i) {
      w.Key(members_[i].key);
      if (members_[i].text) {
        w.String(*members_[i].text);
      } else {
        w.Null();
      }
    }
    w.EndObject();
    seen_.push_back(w.Take());
    return {};
  }

 private:
  std::vector<std::string>& seen_;
  base::json::FlatMember members_[8];
  size_t count_ = 0;
};

// Inputs the comparison leaves out: the copy writer nests as deep as the value, so deeply
// nested ones are left to the parsers' own checks elsewhere; the whole-text parser takes a
// NUL byte for the end of the text, where a list read in pieces refuses it; and it skips the
// bytes of a byte-order mark (0xEF, 0xBB, 0xBF) at the start, even one of them alone.
bool comparable(std::string_view s) {
  const auto first = s.empty() ? 0 : static_cast<unsigned char>(s[0]);
  if (first == 0xef || first == 0xbb || first == 0xbf) return false;
  int depth = 0;
  for (char c : s) {
    if (c == '\0') return false;
    if (c == '[' || c == '{') ++depth;
    if (depth > 200) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  // Small pieces, where elements mostly go on from one piece to the next, or large ones, where
  // they mostly lie whole within one; with objects of texts read without the parser or not.
  const uint8_t choice = in.Byte();
  const size_t piece = choice < 128 ? choice % 16 + 1 : static_cast<size_t>(choice % 64 + 1) * 64;
  const bool flat = (choice & 64) != 0;
  const std::string_view list = in.Rest();
  if (!comparable(list)) return 0;

  std::vector<std::string> whole;
  auto doc = base::json::Parse(list);
  const bool wholeOK = doc && (doc->Root().IsArray() || doc->Root().IsNull());
  if (wholeOK) {
    for (size_t i = 0; i < doc->Root().Size(); ++i) whole.push_back(text(doc->Root().At(i)));
  }

  std::vector<std::string> seen;
  FlatTexts shortcut(seen);
  base::json::ElementStream stream(
      [&seen](const base::json::Value& v) -> base::Result<void> {
        seen.push_back(text(v));
        return {};
      },
      flat ? &shortcut : nullptr);
  bool streamOK = true;
  for (size_t i = 0; i < list.size() && streamOK; i += piece) {
    streamOK = stream.Feed(list.substr(i, piece)).ok();
  }
  streamOK = streamOK && stream.Finish().ok();

  FUZZ_CHECK(streamOK == wholeOK,
             fuzz::Show(list) + (wholeOK ? " refused in pieces" : " accepted in pieces"));
  if (wholeOK) FUZZ_CHECK(seen == whole, fuzz::Show(list) + " read differently in pieces");
  return 0;
}

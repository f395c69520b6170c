#include "base/json_list.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/json_bytes.h"
#include "base/json_rapid.h"

namespace tallybrook::base::json {
namespace {

Error notAList() { return Error("json: not a well-formed list"); }

std::string_view trimEnd(std::string_view s) {
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Follows the frame of a JSON text whose top level is an array (null: no elements) as the text
// arrives in pieces of any size: the brackets, the commas between elements and the strings
// inside them, so that a comma or bracket in a string is not taken for the frame. Elements
// themselves are left to their parser.
class ListScanner {
 public:
  // Reads the next piece. At the first byte of each element, whole(i) may read the element
  // itself from piece[i]: it returns the place in the piece of the comma or bracket after it,
  // or kNone to leave the element to the scan. Then part(bytes) is given the bytes of the
  // element as they are found (with any blanks after it), and done(start, end, depth) is called
  // when it is whole, with the offsets in the whole text of its first byte and of the comma or
  // bracket after it, and how deeply its brackets nest. A failure of whole or done ends the
  // scan with that failure.
  template <class Whole, class Part, class Done>
  Result<void> Feed(std::string_view piece, Whole&& whole, Part&& part, Done&& done);

  static constexpr size_t kNone = static_cast<size_t>(-1);

  // The text ended: true when the list was closed (or was null).
  bool Closed() const { return state_ == State::End; }

 private:
  enum class State { Start, Null, Open, AfterComma, Element, End };
  static Error bad() { return notAList(); }

  State state_ = State::Start;
  size_t nullMatched_ = 0;  // letters of "null" read so far
  size_t depth_ = 0;        // brackets open inside the element
  size_t deepest_ = 0;      // the most that were open at once
  bool inString_ = false;
  bool escaped_ = false;  // the last byte read was a backslash inside a string
  size_t offset_ = 0;     // bytes read before this piece
  size_t start_ = 0;      // offset of the current element
};

template <class Whole, class Part, class Done>
Result<void> ListScanner::Feed(std::string_view piece, Whole&& whole, Part&& part, Done&& done) {
  const char* p = piece.data();
  const size_t n = piece.size();
  size_t i = 0;
  while (i < n) {
    switch (state_) {
      case State::Start:
        if (isBlank(p[i])) break;
        if (p[i] == '[') {
          state_ = State::Open;
        } else if (p[i] == 'n') {
          state_ = State::Null;
          nullMatched_ = 1;
        } else {
          return bad();
        }
        break;
      case State::Null:
        if (nullMatched_ == 4) {
          if (!isBlank(p[i])) return bad();
        } else if (p[i] != "null"[nullMatched_++]) {
          return bad();
        }
        if (nullMatched_ == 4) state_ = State::End;
        break;
      case State::End:
        if (!isBlank(p[i])) return bad();
        break;
      case State::Open:
      case State::AfterComma: {
        if (isBlank(p[i])) break;
        if (p[i] == ']' && state_ == State::Open) {
          state_ = State::End;
          break;
        }
        if (p[i] == ',' || p[i] == ']') return bad();  // nothing between commas or after one
        start_ = offset_ + i;
        TRY(const size_t closer, whole(i));
        if (closer != kNone) {
          i = closer;
          state_ = p[i] == ',' ? State::AfterComma : State::End;
          break;
        }
        state_ = State::Element;
        depth_ = 0;
        deepest_ = 0;
        continue;  // the byte is the element's first
      }
      case State::Element: {
        // Most of a list is text inside strings: runs of it are skipped in one tight loop.
        const size_t begin = i;
        char end = 0;  // the comma or bracket that ends the element
        while (i < n) {
          const char c = p[i];
          if (inString_) {
            if (escaped_) {
              escaped_ = false;
            } else if (c == '\\') {
              escaped_ = true;
            } else if (c == '"') {
              inString_ = false;
            } else if (static_cast<unsigned char>(c) < 0x20) {
              return bad();  // a control byte is not allowed in a string
            } else {
              i = stringRunEnd(p, i + 1, n);
              continue;
            }
          } else if (c == '"') {
            inString_ = true;
          } else if (c == '{' || c == '[') {
            deepest_ = std::max(deepest_, ++depth_);
          } else if (c == '}' || c == ']' || (c == ',' && depth_ == 0)) {
            if (depth_ == 0) {
              end = c;
              break;
            }
            if (c != ',') --depth_;
          }
          ++i;
        }
        part(std::string_view(p + begin, i - begin));
        if (end == 0) break;  // the element goes on in the next piece
        TRYV(done(start_, offset_ + i, deepest_));
        if (end == ',') {
          state_ = State::AfterComma;
        } else if (end == ']') {
          state_ = State::End;
        } else {
          return bad();  // a closing brace of no object
        }
        break;
      }
    }
    ++i;
  }
  offset_ += n;
  return {};
}

// Parses one element at a time, in place in a buffer of its own that is reused from one
// element to the next: one licence's tree fits in the first block, so most elements allocate
// nothing.
class ElementParser {
 public:
  ElementParser() : pool_(first_, sizeof first_), doc_(&pool_) {}

  // Where the element's bytes go before Parse (blanks after them are dropped).
  std::string& Text() { return text_; }

  // Parses the element in Text() and empties it; offset places the element in the whole text
  // for the error, and depth is how deeply its brackets nest.
  template <class Each>
  Result<void> Parse(size_t offset, size_t depth, Each&& each) {
    text_.resize(trimEnd(text_).size());
    const size_t size = text_.size();
    text_.push_back('\0');  // where the parser stops at the latest
    doc_.SetNull();
    pool_.Clear();
    constexpr unsigned kFlags = rapidjson::kParseInsituFlag | rapidjson::kParseStopWhenDoneFlag;
    rapidjson::InsituStringStream in(text_.data());
    if (depth <= kShallow) {
      doc_.ParseStream<kFlags>(in);
    } else {
      doc_.ParseStream<kFlags | rapidjson::kParseIterativeFlag>(in);
    }
    Result<void> result;
    if (doc_.HasParseError()) {
      result =
          Error(fmt::format("{} (at byte {})", rapidjson::GetParseError_En(doc_.GetParseError()),
                            offset + doc_.GetErrorOffset()));
    } else if (in.Tell() != size) {
      // The parser stops after one value at the latest; it has to have used the element whole.
      result = notAList();
    } else {
      result = each(ValueOf::Make(&doc_));
    }
    text_.clear();
    return result;
  }

 private:
  // Brackets nested up to this deep are parsed by the recursive parser, which is faster; deeper
  // ones by the iterative one, whose depth cannot exhaust the stack.
  static constexpr size_t kShallow = 64;

  std::string text_;
  alignas(8) char first_[1 << 14];
  rapidjson::MemoryPoolAllocator<> pool_;
  rapidjson::Document doc_;
};

// Where each element of a whole list lies: its first byte, the comma or bracket after it, and
// how deeply its brackets nest.
struct Span {
  size_t start, end, depth;
};

Result<std::vector<Span>> elementSpans(std::string_view text) {
  std::vector<Span> spans;
  ListScanner scanner;
  TRYV(scanner.Feed(
      text, [](size_t) -> Result<size_t> { return ListScanner::kNone; }, [](std::string_view) {},
      [&spans](size_t start, size_t end, size_t depth) -> Result<void> {
        spans.push_back({start, end, depth});
        return {};
      }));
  if (!scanner.Closed()) return notAList();
  return spans;
}

}  // namespace

Result<void> ParseEach(std::string_view text, const std::function<void(size_t)>& start,
                       const std::function<Result<void>(const Value&)>& each) {
  TRY(auto spans, elementSpans(text));
  start(spans.size());
  auto parser = std::make_unique<ElementParser>();
  for (const Span& e : spans) {
    parser->Text().assign(text.substr(e.start, e.end - e.start));
    TRYV(parser->Parse(e.start, e.depth, each));
  }
  return {};
}

struct ElementStream::Impl {
  std::function<Result<void>(const Value&)> each;
  ElementShortcut* shortcut = nullptr;
  ListScanner scanner;
  ElementParser parser;  // holds the bytes of an element that is scanned, across pieces
  bool failed = false;

  // The scanner's whole(i): reads the element at piece[i] with the shortcut, when there is one
  // and the element lies in the piece whole, with the comma or bracket after it. Otherwise the
  // scan reads it and the parser parses it.
  Result<size_t> whole(std::string_view piece, size_t i) {
    if (shortcut == nullptr) return ListScanner::kNone;
    // The shortcut changes nothing, so it reads the piece itself.
    const std::string_view rest = piece.substr(i);
    size_t end = shortcut->Read(rest);
    if (end == 0) return ListScanner::kNone;
    while (end < rest.size() && isBlank(rest[end])) ++end;
    if (end == rest.size() || (rest[end] != ',' && rest[end] != ']')) return ListScanner::kNone;
    TRYV(shortcut->Deliver());
    return i + end;
  }
};

ElementStream::ElementStream(std::function<Result<void>(const Value&)> each,
                             ElementShortcut* shortcut)
    : impl_(std::make_unique<Impl>()) {
  impl_->each = std::move(each);
  impl_->shortcut = shortcut;
}
ElementStream::~ElementStream() = default;

Result<void> ElementStream::Feed(std::string_view piece) {
  Impl& s = *impl_;
  if (s.failed) return Error("json: the list was already refused");
  auto done = s.scanner.Feed(
      piece, [&s, piece](size_t i) { return s.whole(piece, i); },
      [&s](std::string_view bytes) { s.parser.Text().append(bytes); },
      [&s](size_t offset, size_t, size_t depth) -> Result<void> {
        return s.parser.Parse(offset, depth, s.each);
      });
  s.failed = !done.ok();
  return done;
}

Result<void> ElementStream::Finish() {
  if (impl_->failed || !impl_->scanner.Closed()) return notAList();
  return {};
}

}  // namespace tallybrook::base::json

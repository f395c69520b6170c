#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

// Reading a JSON list one element at a time, so that a long list never becomes one tree.
namespace tallybrook::base::json {

// Parses the elements of a JSON text whose top level is an array (null: no elements) one at a
// time. start is told the number of elements first; each sees every element in order, and its
// failure ends the walk. Only one element's text and tree exist at once, in memory reused from
// one element to the next.
Result<void> ParseEach(std::string_view text, const std::function<void(size_t)>& start,
                       const std::function<Result<void>(const Value&)>& each);

// A faster reader for elements of one shape, which a stream tries first on each element that
// lies whole in what it has read. Read(text) returns the bytes the element took, or 0 when it
// is not of that shape (the parser reads it then, and each sees it); the stream calls Deliver
// when the element turned out whole, to hand on what Read read.
class ElementShortcut {
 public:
  virtual ~ElementShortcut() = default;
  virtual size_t Read(std::string_view text) = 0;
  virtual Result<void> Deliver() = 0;
};

// Reads a JSON text whose top level is an array (null: no elements) as it arrives, in pieces
// of any size, and parses each element as soon as the piece that ends it is fed: a long list
// is read while it is still arriving, and only one element is held at a time, in memory reused
// from one element to the next. each sees every element in order (or the shortcut, when one is
// given, the elements it reads). The first failure, of the text or of each, is returned by that
// Feed and by every call after it.
class ElementStream {
 public:
  explicit ElementStream(std::function<Result<void>(const Value&)> each,
                         ElementShortcut* shortcut = nullptr);
  ~ElementStream();
  ElementStream(const ElementStream&) = delete;
  ElementStream& operator=(const ElementStream&) = delete;

  Result<void> Feed(std::string_view piece);
  // The text has ended: a failure when it was refused or the list was not closed.
  Result<void> Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tallybrook::base::json

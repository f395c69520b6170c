#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

// Parsed JSON: a read-only view of the values of a document. The JSON code of base is in four
// parts, each with its own header: these values, the list stream that parses a list one element
// at a time (json_list.h), the reader of flat objects that builds no tree (json_flat.h) and the
// writer (json_writer.h). Only the values and the list stream use RapidJSON, and no file
// outside base includes it.
namespace tallybrook::base::json {

// A view of one value inside a Document. A missing member reads as a Value for which
// Exists() is false; every typed accessor returns nullopt on a type mismatch.
class Value {
 public:
  Value() = default;

  bool Exists() const { return v_ != nullptr; }
  bool IsNull() const;
  bool IsObject() const;
  bool IsArray() const;
  bool IsString() const;
  bool IsNumber() const;
  bool IsBool() const;

  std::optional<std::string_view> AsString() const;
  // Whole numbers that fit in 64 bits; 1.7e9 or 3.0 are not whole numbers here.
  std::optional<int64_t> AsInt64() const;
  std::optional<bool> AsBool() const;
  // Any number, whole or not.
  std::optional<double> AsDouble() const;

  // Member of an object (missing, or not an object: a Value that does not exist).
  Value operator[](std::string_view key) const;
  // operator[] that looks at the member at position hint first, and leaves hint at the
  // position after the member found: reading members in the order they were written then
  // costs one comparison each. Start hint at 0 for each object and ask each key once; a key
  // written twice gives its first occurrence, as operator[] does.
  Value Find(std::string_view key, size_t& hint) const;
  // Set in a hint once a member was found away from it: the fast look is off from then on.
  static constexpr size_t kOutOfOrder = ~(~size_t{0} >> 1);
  // Elements of an array (0 for anything else).
  size_t Size() const;
  Value At(size_t i) const;
  // Members of an object in document order.
  std::vector<std::pair<std::string_view, Value>> Members() const;

 private:
  friend class Document;
  friend struct ValueOf;  // makes views of parsed values (json_rapid.h)
  explicit Value(const void* v) : v_(v) {}
  const void* v_ = nullptr;
};

class Document {
 public:
  Document();
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;

  Value Root() const;

 private:
  friend Result<Document> Parse(std::string_view text);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Parses one JSON text. Malformed or deeply nested input fails as a value (the parser is
// iterative, so depth cannot exhaust the stack). An empty text is a failure.
Result<Document> Parse(std::string_view text);

}  // namespace tallybrook::base::json

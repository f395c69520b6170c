#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tallybrook::base {

// Identifies a sentinel error (ErrSessionExpired, ErrUserAborted, ...). Errors made from the
// same tag are the same kind; Is() walks a wrapped chain looking for it.
struct ErrorKind {
  const char* name;
};

// A failure as a value: a message, optionally an HTTP status, a kind and a wrapped cause.
// Text() is the message followed by ": " and the cause's text, as many levels deep as needed.
class Error {
 public:
  explicit Error(std::string message, int status = 0, const ErrorKind* kind = nullptr)
      : message_(std::move(message)), status_(status), kind_(kind) {}

  // "prefix: <cause text>"
  static Error Wrap(std::string prefix, Error cause) {
    Error e(std::move(prefix));
    e.cause_ = std::make_shared<const Error>(std::move(cause));
    return e;
  }

  std::string Text() const {
    if (!cause_) return message_;
    return message_ + ": " + cause_->Text();
  }
  const std::string& Message() const { return message_; }
  int Status() const { return status_; }
  const ErrorKind* Kind() const { return kind_; }
  const Error* Cause() const { return cause_.get(); }

 private:
  std::string message_;
  int status_ = 0;
  const ErrorKind* kind_ = nullptr;
  std::shared_ptr<const Error> cause_;
};

// True when the error, or any error it wraps, is of the given kind.
inline bool Is(const Error& err, const ErrorKind& kind) {
  for (const Error* e = &err; e != nullptr; e = e->Cause()) {
    if (e->Kind() == &kind) return true;
  }
  return false;
}

// The first error in the chain that carries an HTTP status, or null.
inline const Error* WithStatus(const Error& err) {
  for (const Error* e = &err; e != nullptr; e = e->Cause()) {
    if (e->Status() != 0) return e;
  }
  return nullptr;
}

// A value or an Error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Error err) : v_(std::move(err)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // On a success this throws std::bad_variant_access, like Result<void>::error().
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error err) : err_(std::move(err)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }
  // On a success this throws std::bad_variant_access, like Result<T>::error().
  const Error& error() const {
    if (!err_) throw std::bad_variant_access();
    return *err_;
  }

 private:
  std::optional<Error> err_;
};

}  // namespace tallybrook::base

#define TB_CONCAT_INNER(a, b) a##b
#define TB_CONCAT(a, b) TB_CONCAT_INNER(a, b)

// TRY(auto x, expr): evaluates expr (a Result<T>); on failure returns its error from the
// enclosing function, else binds the value to the declaration.
#define TRY(decl, expr)                                                           \
  auto TB_CONCAT(tb_try_, __LINE__) = (expr);                                     \
  if (!TB_CONCAT(tb_try_, __LINE__)) return TB_CONCAT(tb_try_, __LINE__).error(); \
  decl = std::move(*TB_CONCAT(tb_try_, __LINE__))

// TRYV(expr): evaluates expr (a Result<void>) and returns its error on failure.
#define TRYV(expr)                          \
  do {                                      \
    auto tb_tryv_ = (expr);                 \
    if (!tb_tryv_) return tb_tryv_.error(); \
  } while (0)

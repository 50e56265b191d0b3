// Errors as values: an operation that can fail returns either its value or an error
// (by default a human-readable text), never an exception.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace gridlume {

template <class Error>
struct Failure {
  Error error;
};

inline Failure<std::string> fail(std::string text) {
  return {std::move(text)};
}

template <class Error>
Failure<Error> fail_with(Error error) {
  return {std::move(error)};
}

template <class Value, class Error = std::string>
class Result {
 public:
  Result(Value value) : content_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure<Error> failure) : content_(std::in_place_index<1>, std::move(failure.error)) {}

  bool ok() const { return content_.index() == 0; }
  explicit operator bool() const { return ok(); }

  Value& value() & { return std::get<0>(content_); }
  Value&& value() && { return std::get<0>(std::move(content_)); }
  const Value& value() const& { return std::get<0>(content_); }
  const Error& error() const { return std::get<1>(content_); }

 private:
  std::variant<Value, Error> content_;
};

// Success or an error text, for operations with nothing to return.
struct Done {};
using Status = Result<Done>;
inline Status success() {
  return Done{};
}

}  // namespace gridlume

// What can fail outside the kit's screen code says so in one way: a value or
// the reason it is not there, a sentence a user can read. GCC 12's C++20 has
// no std::expected; this is the little of it the programs use.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace platform {

// Why something failed: "the class folder /srv/class cannot be reached: No
// such file or directory".
struct Failure {
  std::string reason;
  // The system's error number behind it (errno), for a caller that words its
  // own message or tells a missing file from others; 0 when there is none.
  int error = 0;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : held_(std::move(value)) {}  // NOLINT: a value is a success
  Result(Failure failure) : held_(std::move(failure)) {}
  // A value made in place, for one too large to be made beside it and moved
  // in (a hand-over with its screen); set it through *, or fail it by
  // assigning a failure, and return it by name.
  explicit Result(std::in_place_t) : held_(std::in_place_index<0>) {}
  Result& operator=(Failure failure) {
    held_ = std::move(failure);
    return *this;
  }

  bool ok() const { return held_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& operator*() & { return std::get<0>(held_); }
  const T& operator*() const& { return std::get<0>(held_); }
  T&& operator*() && { return std::get<0>(std::move(held_)); }
  T* operator->() { return &std::get<0>(held_); }
  const T* operator->() const { return &std::get<0>(held_); }
  T valueOr(T fallback) const& { return ok() ? std::get<0>(held_) : std::move(fallback); }

  // Only on a failure.
  const std::string& reason() const { return std::get<1>(held_).reason; }
  const Failure& failure() const { return std::get<1>(held_); }

 private:
  std::variant<T, Failure> held_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failed_(true), failure_(std::move(failure)) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& reason() const { return failure_.reason; }
  const Failure& failure() const { return failure_; }

 private:
  bool failed_ = false;
  Failure failure_;
};

inline Failure fail(std::string reason) { return Failure{std::move(reason)}; }
// A failure of the system's call that set `error` (errno), said as the system
// says it.
inline Failure failWithError(int error) { return Failure{std::strerror(error), error}; }

// Passes a failure on to the caller's caller, saying first what was being
// done: passOn("cannot use the class folder", opened) gives "cannot use the
// class folder: <its reason>". Only on a failure.
template <typename T>
Failure passOn(std::string_view doing, const Result<T>& failed) {
  if (doing.empty()) return failed.failure();
  return Failure{std::string(doing) + ": " + failed.reason(), failed.failure().error};
}

}  // namespace platform

#pragma once

#include <string>
#include <utility>
#include <variant>

/// What an operating-system call failed with: errno and a sentence that names the thing
/// and the reason.
struct SystemError {
    int code = 0;
    std::string what;
};

/// A failure that no system call reported (a file that does not parse, a command that
/// names no device): the same record, with code 0 unless an errno fits.
using Error = SystemError;

/// A value or the error that prevented it.
template <typename T> class Result {
  public:
    Result(T value) : content_(std::move(value)) {}
    Result(SystemError error) : content_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(content_); }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<T>(content_); }
    const T& value() const { return std::get<T>(content_); }
    const SystemError& error() const { return std::get<SystemError>(content_); }

  private:
    std::variant<T, SystemError> content_;
};

struct Done {};
using Status = Result<Done>;

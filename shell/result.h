// Errors are values: a Result holds either a T or a display text, and
// VL_TRY passes an error on to the caller in one line.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace shell {

// An error on its way out of a function; it becomes a Result of any type.
struct Failure {
    std::string text;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Failure failure) : v_(std::move(failure)) {}
    static Result error(std::string text) { return Result(Failure{std::move(text)}); }
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    const std::string& error_text() const { return std::get<1>(v_).text; }

private:
    std::variant<T, Failure> v_;
};

struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Status(Unit{}); }

}  // namespace shell

// VL_TRY(expr): evaluates expr, a Result; on an error returns that error's
// text from the enclosing function (whose return type is any Result),
// otherwise gives the value. A GNU statement expression, which GCC and
// clang both accept; __extension__ keeps -Wpedantic quiet about it.
#define VL_TRY(...)                                                                \
    __extension__({                                                                \
        auto vl_try_result_ = (__VA_ARGS__);                                       \
        if (!vl_try_result_) return ::shell::Failure{vl_try_result_.error_text()}; \
        std::move(vl_try_result_.value());                                         \
    })

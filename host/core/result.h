#pragma once

#include <string>
#include <utility>
#include <variant>

namespace velmo {

// The failure of an operation: one plain message, worded for the place that shows it.
struct Error {
    std::string message;
};

// A value or an error, in the spirit of std::expected (C++23).
template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const std::string& error() const { return std::get<1>(m_state).message; }

  private:
    std::variant<T, Error> m_state;
};

// Success or an error, for operations without a value.
class [[nodiscard]] Status {
  public:
    Status() = default;
    Status(Error error) : m_error(std::move(error.message)), m_failed(true) {}

    static Status success() { return {}; }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return m_error; }

  private:
    std::string m_error;
    bool m_failed = false;
};

}  // namespace velmo

// Error propagation for Result and Status, in the manner of abseil's RETURN_IF_ERROR and
// ASSIGN_OR_RETURN: the enclosing function returns the failure unchanged, as an Error, which
// converts to any Result or Status.
//
//   VELMO_RETURN_IF_ERROR(store.save());
//   VELMO_ASSIGN_OR_RETURN(const auto url, call.arguments.required<std::string>("url"));
#define VELMO_RETURN_IF_ERROR(expression)                               \
    do {                                                                \
        if (const auto& velmo_status_ = (expression); !velmo_status_) { \
            return ::velmo::Error{velmo_status_.error()};               \
        }                                                               \
    } while (false)

#define VELMO_ASSIGN_OR_RETURN(declaration, expression)                                    \
    VELMO_ASSIGN_OR_RETURN_IMPL(VELMO_RESULT_CONCAT(velmo_result_, __LINE__), declaration, \
                                expression)

#define VELMO_ASSIGN_OR_RETURN_IMPL(result, declaration, expression) \
    auto result = (expression);                                      \
    if (!result) {                                                   \
        return ::velmo::Error{result.error()};                       \
    }                                                                \
    declaration = std::move(result).value()

#define VELMO_RESULT_CONCAT(a, b) VELMO_RESULT_CONCAT_INNER(a, b)
#define VELMO_RESULT_CONCAT_INNER(a, b) a##b

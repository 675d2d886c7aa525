/*
 * Carries either a value or an error out of a call: fail() wraps the error in a Failure, which
 * converts implicitly into whichever Result the function returns, and the caller checks ok()
 * before reading either side.
 */
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace platform {

// A value or an error. Errors are small kinds (enums) or records; a caller that ignores a result
// loses a failure, so every function returning one is [[nodiscard]].
template <class E>
struct Failure {
    E error;
};

template <class E>
[[nodiscard]] Failure<std::decay_t<E>> fail(E&& error) {
    // The decayed type makes the Failure own its error even when an lvalue is passed.
    return Failure<std::decay_t<E>>{std::forward<E>(error)};
}

template <class T, class E>
class [[nodiscard]] Result {
public:
    // Built by index, not type, so T and E may be the same type.
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    template <class F>
    Result(Failure<F> failure) : m_state(std::in_place_index<1>, E(std::move(failure.error))) {}

    [[nodiscard]] bool ok() const { return m_state.index() == 0; }
    [[nodiscard]] T& value() & {
        // With NDEBUG the check is gone, and std::get throws std::bad_variant_access on a failure.
        assert(ok());
        return std::get<0>(m_state);
    }
    [[nodiscard]] const T& value() const& {
        assert(ok());
        return std::get<0>(m_state);
    }
    [[nodiscard]] T&& value() && {
        assert(ok());
        return std::get<0>(std::move(m_state));
    }
    [[nodiscard]] const E& error() const {
        assert(!ok());
        return std::get<1>(m_state);
    }
    [[nodiscard]] T valueOr(T fallback) const& { return ok() ? std::get<0>(m_state) : std::move(fallback); }

private:
    std::variant<T, E> m_state;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    template <class F>
    Result(Failure<F> failure) : m_error(E(std::move(failure.error))), m_failed(true) {}

    [[nodiscard]] bool ok() const { return !m_failed; }
    [[nodiscard]] const E& error() const {
        assert(!ok());
        return m_error;
    }

private:
    // Needs a default-constructible E; holds a meaningful error only while m_failed is true.
    E m_error{};
    bool m_failed = false;
};

}  // namespace platform

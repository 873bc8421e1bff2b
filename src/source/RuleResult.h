#pragma once
// What a rule function gives: its value, or why it has none, in words for the reader. Every
// step of a rule returns one, so a failure is a value handed up, never a flag beside it.

#include <string>
#include <utility>
#include <variant>

namespace qw {

template <typename T> class RuleResult
{
public:
    RuleResult(T value) : m_state(std::in_place_index<0>, std::move(value)) {}

    static RuleResult Failed(std::string reason) { return RuleResult(std::in_place_index<1>, std::move(reason)); }

    explicit operator bool() const { return m_state.index() == 0; }
    T& operator*() { return std::get<0>(m_state); }
    const T& operator*() const { return std::get<0>(m_state); }
    T* operator->() { return &std::get<0>(m_state); }
    const T* operator->() const { return &std::get<0>(m_state); }
    /// The value, or `fallback` when there is none.
    T value_or(T fallback) const { return m_state.index() == 0 ? std::get<0>(m_state) : std::move(fallback); }
    /// Why there is no value ("" when there is one).
    const std::string& Reason() const
    {
        static const std::string none;
        return m_state.index() == 1 ? std::get<1>(m_state) : none;
    }

private:
    RuleResult(std::in_place_index_t<1> reason, std::string text) : m_state(reason, std::move(text)) {}
    std::variant<T, std::string> m_state;
};

/// The value of a step that only succeeds or fails.
struct Done
{
};

/// A rule step's failure, for `return Failure(reason);` in a function of any RuleResult.
struct Failure
{
    std::string reason;
    template <typename T> operator RuleResult<T>() const { return RuleResult<T>::Failed(reason); }
};

} // namespace qw

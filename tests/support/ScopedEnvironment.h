#pragma once
// Sets (or unsets) environment variables for as long as the object lives, then puts back
// what was there before: a test never leaves its settings to the tests after it.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qw::test {

class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const char* name, std::optional<std::string> value) { Set(name, std::move(value)); }
    ~ScopedEnvironment()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    /// `value` absent: the variable is unset.
    void Set(const char* name, std::optional<std::string> value)
    {
        const char* old = std::getenv(name);
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace qw::test

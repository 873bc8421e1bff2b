/*
 * Builds a private home and redirects six environment variables into it, then restores them and
 * deletes the folder. Instances can nest, the inner one ending first, because each saves the
 * values it found.
 */
#include "TempHome.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace qw::test {
namespace {

// Same order as the values in the constructor; the two arrays and the saved state are paired by
// index.
constexpr const char* kVariables[6] = {"HOME",           "XDG_DATA_HOME",  "XDG_CONFIG_HOME",
                                       "XDG_CACHE_HOME", "XDG_STATE_HOME", "TMPDIR"};

} // namespace

TempHome::TempHome()
{
    // Must run before TMPDIR is replaced below; a nested home therefore lands in the outer one's
    // tmp, which has to exist by then.
    std::string pattern = (std::filesystem::temp_directory_path() / "quillwatch-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary home");
    m_path = pattern;
    const std::string values[6] = {
        m_path,         m_path + "/.local/share", m_path + "/.config", m_path + "/.cache", m_path + "/.local/state",
        m_path + "/tmp"};
    std::filesystem::create_directories(m_path + "/tmp");
    for (int i = 0; i < 6; ++i) {
        if (const char* old = std::getenv(kVariables[i])) {
            m_hadVariable[i] = true;
            m_savedEnvironment[i] = old;
        }
        ::setenv(kVariables[i], values[i].c_str(), 1);
    }
}

TempHome::~TempHome()
{
    for (int i = 0; i < 6; ++i) {
        // The flag tells a variable that was set but empty from one that was absent.
        if (m_hadVariable[i])
            ::setenv(kVariables[i], m_savedEnvironment[i].c_str(), 1);
        else
            ::unsetenv(kVariables[i]);
    }
    std::error_code ignored;
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace qw::test

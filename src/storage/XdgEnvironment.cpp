/*
 * Edits the process environment in place, first the single-folder variables, then the
 * colon-separated lists. Run it while no other thread uses the environment, since setenv and
 * unsetenv can race with getenv.
 */
#include "storage/XdgEnvironment.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace qw {

void DropRelativeXdgPaths()
{
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const char* value = std::getenv(name);
        // An empty value fails this test too and is unset.
        if (value && value[0] != '/')
            ::unsetenv(name);
    }
    for (const char* name : {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) {
        const char* value = std::getenv(name);
        if (!value)
            continue;
        // Collects the absolute entries in their order: "/a:b::/c" becomes "/a:/c".
        std::string kept;
        std::string_view rest = value;
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            if (!entry.empty() && entry.front() == '/')
                kept.append(kept.empty() ? "" : ":").append(entry);
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
        if (kept.empty())
            ::unsetenv(name); // the rules' defaults apply
        else if (kept != value)
            ::setenv(name, kept.c_str(), 1);
    }
}

} // namespace qw

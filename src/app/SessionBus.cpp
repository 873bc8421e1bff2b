#include "app/SessionBus.h"

#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace qw {

std::optional<std::string> AddressWithoutAutolaunch(const char* address, const char* runtimeFolder, unsigned userId,
                                                    const std::vector<std::string>& programFolders)
{
    if (address)
        return std::nullopt;
    // Where the bus library looks itself without an address, or where logind would have put
    // the runtime folder had it been given.
    const std::string folder =
        runtimeFolder && runtimeFolder[0] == '/' ? std::string(runtimeFolder) : "/run/user/" + std::to_string(userId);
    const std::string standardPlace = folder + "/bus";
    if (::access(standardPlace.c_str(), F_OK) == 0)
        return std::nullopt;
    for (const std::string& programs : programFolders) {
        if (!programs.empty() && ::access((programs + "/dbus-launch").c_str(), X_OK) == 0)
            return std::nullopt;
    }
    return "unix:path=" + standardPlace;
}

void AvoidFutileBusAutolaunch()
{
    // The library tries its own install folder first, then the search path.
    std::vector<std::string> folders{"/usr/bin"};
    if (const char* path = std::getenv("PATH")) {
        for (std::string_view rest = path; !rest.empty();) {
            const std::size_t colon = rest.find(':');
            folders.emplace_back(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    if (const auto address = AddressWithoutAutolaunch(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                                                      std::getenv("XDG_RUNTIME_DIR"), ::getuid(), folders))
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
}

} // namespace qw

#pragma once
// The session bus where there is none. With no bus address and no bus in the runtime folder,
// the bus library's answer is to fork the program and run `dbus-launch` to start one. Where
// that program is not installed either, the fork only finds it missing, and a fork of a
// running window copies all its memory maps: the most costly step of a start in such a
// session, taken at the first look for the tray. Pointing the address at the bus's standard
// place, which is known to be empty, gives the same answer (no bus) at once. Where the bus
// can be found or started, nothing changes.

#include <optional>
#include <string>
#include <vector>

namespace qw {

/// The address to set, or nothing to leave the environment alone. `runtimeFolder` is
/// XDG_RUNTIME_DIR (may be null); `programFolders` are where the bus library looks for
/// `dbus-launch`.
std::optional<std::string> AddressWithoutAutolaunch(const char* address, const char* runtimeFolder, unsigned userId,
                                                    const std::vector<std::string>& programFolders);

/// Reads the environment and sets `DBUS_SESSION_BUS_ADDRESS` when the above says so. Call it
/// before any thread starts.
void AvoidFutileBusAutolaunch();

} // namespace qw

#pragma once
// Starting with the reader's session: the freedesktop autostart entry in the user's config
// folder, which the session starts at login. Its presence is the setting.

#include <string>

namespace qw {

/// $XDG_CONFIG_HOME/autostart/org.quillwatch.Quillwatch.desktop (native path).
std::string AutostartEntryPath();

bool AutostartEnabled();

/// Writes the entry, running `program` (an absolute native path) at login, or removes it.
/// False when that did not happen (the path cannot be written into an entry's Exec line, or
/// the file could not be written or removed).
bool SetAutostart(bool enabled, const std::string& program);

/// The entry's text for `program`; empty when the path cannot be written into an Exec line.
std::string AutostartEntry(const std::string& program);

} // namespace qw

#pragma once
// The XDG Base Directory rules say a relative path in one of their variables is invalid and
// is to be ignored. Qt's standard paths would use it as it is, relative to whatever folder
// the program was started in: an autostart entry written there is never found at login.

namespace qw {

/// Unsets XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_STATE_HOME and XDG_RUNTIME_DIR
/// where they hold a relative path, and drops the relative entries of XDG_DATA_DIRS and
/// XDG_CONFIG_DIRS, so every later reader sees only valid values. Called before anything
/// reads them.
void DropRelativeXdgPaths();

} // namespace qw

#pragma once
// The program's own settings: one INI file per program name in its folder under
// Documents\vorlix\soft, section "vorlix". Only the skin number lives there.

#include "text/Text.h"

namespace qw {

/// ProgramFolder(0) + the program's base name + ".ini"; creates the folder.
Text SettingsFile();

/// The stored value, or `fallback` when it is missing, empty or unreadable. Values are
/// read up to 10,239 bytes: a longer one is cut there, as the settings file has always read.
Text ReadProgramSetting(TextView key, TextView fallback = {});

/// Failures are not reported: the next read gives the default again.
void WriteProgramSetting(TextView key, TextView value);

} // namespace qw

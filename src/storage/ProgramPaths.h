#pragma once
// The program's own folders under the Documents folder, named after the running program
// so that a renamed copy keeps separate settings, and the novel watch's data folder.

#include "text/Text.h"

namespace qw {

/// The last path component of `fileName`, without its extension unless `keepExtension`;
/// "" when the path ends with a backslash.
Text ExeBaseName(TextView fileName, bool keepExtension = false);

/// File name of the running program, as a program path component.
Text RunningProgramFileName();

/// The folder for `kind` (1: vorlix, 2: vorlix\soft, 3: the cache folder, otherwise the
/// program's own folder), created before it is returned. `programFileName` defaults to the
/// running program's.
Text ProgramFolder(int kind = 0);
Text ProgramFolder(int kind, TextView programFileName);

/// Documents\vorlix\soft\Quillmark\, ending with a backslash; derived afresh on every call.
Text DataFolder();

} // namespace qw

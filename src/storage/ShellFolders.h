#pragma once
// Where the program's files live. The program thinks in Windows shell folders (Documents,
// the system directory, ...); here each stands for an XDG folder of the user, and the
// Windows and system directories become per-user folders under the XDG data home. All
// results are program paths (GBK, backslashes) ending with a backslash, or "" when the
// folder is not known. Nothing is cached: every call asks afresh.

#include "text/Text.h"

#include <optional>

namespace qw {

/// The shell folder identifiers the program asks for, by their Windows numbers.
enum class ShellFolder : int {
    Programs = 0x0002,
    Documents = 0x0005,
    Favorites = 0x0006,
    Startup = 0x0007,
    StartMenu = 0x000b,
    DesktopDirectory = 0x0010,
    Fonts = 0x0014,
    AppData = 0x001a,
    InternetCache = 0x0020,
    CommonAppData = 0x0023,
    Windows = 0x0024,
    System = 0x0025,
};

/// With `csidl`, that folder; otherwise by `kind` 1..13 (others count as 3, the desktop),
/// where 11 is the temporary folder (TMPDIR, else /tmp).
Text SpecialFolderPath(std::optional<int> kind = std::nullopt, std::optional<int> csidl = std::nullopt);

Text SystemFolderPath();
Text DocumentsFolder();

/// Joins with exactly one backslash at the seam: `suffix` begins with one, and a final
/// backslash of `folder` is dropped first.
Text JoinPath(TextView folder, TextView suffix);

} // namespace qw

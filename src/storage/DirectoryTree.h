#pragma once
// Creates every missing folder along a program path, outermost first.

#include "storage/FileSystem.h"
#include "text/Text.h"

namespace qw {

/// True when `path` names a folder afterwards. Paths of fewer than 3 characters create
/// nothing; the part before the first backslash is never created; levels that cannot be
/// created are passed over.
bool MakeDirectoryTree(TextView path, FileSystem& files = LocalFiles());

} // namespace qw

#pragma once
// The seam between the program's paths and the file system. Inside the program a path is
// a GBK text with backslash separators; the file system wants UTF-8 with slashes. Only
// this unit translates between the two, so a backslash that is the second byte of a GBK
// character is never mistaken for a separator.

#include "text/Text.h"

#include <string>

namespace qw {

/// Program path (GBK, `\`) to native path (UTF-8, `/`).
std::string NativePath(TextView programPath);

/// The same for a path already decoded to UTF-16.
std::string NativePathFromUtf16(std::u16string_view programPath);

/// The folder a native path lies in, without a slash at its end: "." for a bare name, "/"
/// for a path right under the root.
std::string NativeParentFolder(std::string_view nativePath);

/// Native path (UTF-8, `/`) to program path (GBK, `\`); characters GBK lacks become "?".
Text ProgramPath(std::string_view nativePath);

} // namespace qw

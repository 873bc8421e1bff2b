/*
 * Converts paths by way of UTF-16, where a separator is one whole code unit, so swapping slashes
 * cannot hit half a character.
 */
#include "storage/NativePath.h"

#include "text/CodePage.h"

#include <algorithm>

namespace qw {

std::string NativePathFromUtf16(std::u16string_view programPath)
{
    std::u16string path(programPath);
    std::replace(path.begin(), path.end(), u'\\', u'/');
    return EncodeFromUtf16(path, kCodePageUtf8);
}

std::string NativePath(TextView programPath)
{
    return NativePathFromUtf16(DecodeToUtf16(programPath, kCodePageGbk));
}

Text ProgramPath(std::string_view nativePath)
{
    std::u16string path = DecodeToUtf16(nativePath, kCodePageUtf8);
    std::replace(path.begin(), path.end(), u'/', u'\\');
    return EncodeFromUtf16(path, kCodePageGbk);
}

std::string NativeParentFolder(std::string_view nativePath)
{
    const std::size_t slash = nativePath.find_last_of('/');
    if (slash == std::string_view::npos)
        return ".";
    // For "/a.ini" the slash is at 0 and the cut would leave an empty string, so the root is
    // returned; "/etc/a.ini" gives "/etc".
    return slash == 0 ? "/" : std::string(nativePath.substr(0, slash));
}

} // namespace qw

#include "storage/DirectoryTree.h"

#include "storage/NativePath.h"
#include "text/CodePage.h"

namespace qw {

bool MakeDirectoryTree(TextView path, FileSystem& files)
{
    const std::u16string wide = DecodeToUtf16(path, kCodePageGbk);
    // A path shorter than 3 characters makes nothing, as the program has always done.
    if (wide.size() >= 3) {
        int backslashesSeen = 0;
        for (std::size_t i = 0; i < wide.size(); ++i) {
            if (wide[i] != u'\\')
                continue;
            if (backslashesSeen > 0)
                files.CreateDirectory(NativePathFromUtf16(std::u16string_view(wide).substr(0, i)));
            ++backslashesSeen;
        }
        files.CreateDirectory(NativePathFromUtf16(wide));
    }
    return !wide.empty() && files.IsDirectory(NativePathFromUtf16(wide));
}

} // namespace qw

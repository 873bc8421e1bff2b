#include "storage/ProgramPaths.h"

#include "storage/DirectoryTree.h"
#include "storage/NativePath.h"
#include "storage/ShellFolders.h"
#include "text/TextSearch.h"

#include <climits>
#include <unistd.h>

namespace qw {
namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Where the file name begins: after the last separator (or drive colon) that is followed by
// something other than a separator. Walks by characters so a trail byte is never a separator.
std::size_t FileNameStart(TextView path)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); i += IsLeadByte(path[i]) ? 2 : 1) {
        const char c = path[i];
        if ((IsSeparator(c) || c == ':') && i + 1 < path.size() && !IsSeparator(path[i + 1]))
            start = i + 1;
    }
    return start;
}

// Length of the extension: from the last dot, unless a blank or a backslash follows it.
std::size_t ExtensionLength(TextView name)
{
    std::size_t dot = TextView::npos;
    for (std::size_t i = 0; i < name.size(); i += IsLeadByte(name[i]) ? 2 : 1) {
        if (name[i] == '.')
            dot = i;
        else if (name[i] == ' ' || name[i] == '\\')
            dot = TextView::npos;
    }
    return dot == TextView::npos ? 0 : name.size() - dot;
}

} // namespace

Text ExeBaseName(TextView fileName, bool keepExtension)
{
    const TextView name = fileName.substr(FileNameStart(fileName));
    if (!name.empty() && FindTextFromEnd(name, "\\") == static_cast<int>(name.size()))
        return {};
    if (keepExtension)
        return Text(name);
    return Text(name.substr(0, name.size() - ExtensionLength(name)));
}

Text RunningProgramFileName()
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0)
        return {};
    const Text path = ProgramPath(std::string_view(buffer, static_cast<std::size_t>(length)));
    return Text(TextView(path).substr(FileNameStart(path)));
}

Text ProgramFolder(int kind)
{
    return ProgramFolder(kind, RunningProgramFileName());
}

Text ProgramFolder(int kind, TextView programFileName)
{
    const Text documents = DocumentsFolder();
    Text path;
    switch (kind) {
    case 1:
        path = JoinPath(documents, "\\vorlix\\");
        break;
    case 2:
        path = JoinPath(documents, "\\vorlix\\soft\\");
        break;
    case 3:
        path = JoinPath(documents, "\\vorlix\\soft\\\xC1\xD9\xCA\xB1\xBB\xBA\xB4\xE6"); // 临时缓存
        break;
    default:
        path = JoinPath(documents, "\\vorlix\\soft\\" + ExeBaseName(programFileName) + "\\");
        break;
    }
    MakeDirectoryTree(path);
    return path;
}

Text DataFolder()
{
    return JoinPath(DocumentsFolder(), "\\vorlix\\soft\\Quillmark\\");
}

} // namespace qw

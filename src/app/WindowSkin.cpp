/*
 * Turns a stored or requested number into a built-in skin, has the skin engine apply it, and
 * remembers the number. ApplySkin settles the number and passes the skin's bytes to
 * AttachSkinLibrary, which either attaches them or, when the library file is missing, writes that
 * file first.
 */
#include "app/WindowSkin.h"

#include "app/SkinEngine.h"
#include "resources/BuiltInSkins.h"
#include "storage/DirectoryTree.h"
#include "storage/LocalFileSystem.h"
#include "storage/NativePath.h"
#include "storage/ProgramSettings.h"
#include "storage/ShellFolders.h"
#include "text/CodePage.h"

#include <climits>

namespace qw {
namespace {

const Text& SkinKey()
{
    static const Text key = Utf8ToAnsi("皮肤序号");
    return key;
}

} // namespace

int LeadingNumber(TextView text)
{
    // For example, "  -12abc" gives -12, and "abc" gives 0, which ApplySkin turns into skin 1.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    // Capping at each digit keeps value * 10 within a long long however long the text is; the
    // final clamp then brings the result into int range.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL << 40); // far past any skin
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

bool AttachSkinLibrary(std::string_view skin, const PlainMessage& message)
{
    const std::string path = NativePath(SkinLibraryPath());
    FileSystem& files = LocalFiles();
    if (files.IsFile(path)) {
        // The engine's return codes are not passed on: a library or skin that fails its check
        // leaves the look unchanged, and the program still starts.
        SkinH_Attach();
        SkinH_AttachRes(reinterpret_cast<const unsigned char*>(skin.data()), static_cast<int>(skin.size()), "", 0, 0,
                        0);
        return true;
    }
    // The system folder here is a folder of the user's own; it may not exist yet.
    MakeDirectoryTree(SystemFolderPath());
    if (files.ReplaceFile(path, BuiltInSkinLibrary()))
        return true;
    message(Utf8ToAnsi("皮肤加载失败，第一次使用请先用管理员运行"), Utf8ToAnsi("提示"));
    return false;
}

bool ApplySkin(std::optional<bool> advance, std::optional<int> number, const PlainMessage& message)
{
    // Held as long long so that stepping on from INT_MAX cannot overflow. A stored "13" with
    // advance becomes 14, past the last skin, and so wraps to 1.
    long long chosen = number ? *number : LeadingNumber(ReadProgramSetting(SkinKey(), "0"));
    if (advance.value_or(false))
        ++chosen;
    if (chosen > kBuiltInSkinCount || chosen < 1)
        chosen = 1;
    if (!AttachSkinLibrary(BuiltInSkin(static_cast<int>(chosen)), message))
        return false;
    // Stored only after success, which includes the first start that merely wrote the library, so
    // the next start finds this number.
    WriteProgramSetting(SkinKey(), std::to_string(chosen));
    return true;
}

} // namespace qw

/*
 * Turns a folder number into a program path in two steps: NativeFolder asks Qt for the native
 * location, and ShellPath rewrites that in the program's own form. SpecialFolderPath chooses the
 * folder, either by csidl or through the table of kinds; SystemFolderPath and DocumentsFolder are
 * fixed csidl requests to it. A folder that cannot be found passes through both steps as an empty
 * string. No folder is created here, so callers must do that before writing.
 */
#include "storage/ShellFolders.h"

#include "text/CodePage.h"
#include "text/QtText.h"
#include "text/TextSearch.h"

#include <QDir>
#include <QStandardPaths>

namespace qw {
namespace {

QString DataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString NativeFolder(ShellFolder folder)
{
    switch (folder) {
    case ShellFolder::Documents:
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    case ShellFolder::DesktopDirectory:
        return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    case ShellFolder::Fonts:
        return QStandardPaths::writableLocation(QStandardPaths::FontsLocation);
    case ShellFolder::StartMenu:
    case ShellFolder::Programs:
        return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    case ShellFolder::Startup:
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
    case ShellFolder::AppData:
        return DataHome();
    case ShellFolder::InternetCache:
        return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // With fewer than two locations in the list, value(1) gives an empty string, which ends up as
    // "".
    case ShellFolder::CommonAppData:
        // The first system-wide data folder after the user's own.
        return QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation).value(1);
    case ShellFolder::Favorites:
        return DataHome() + QStringLiteral("/quillwatch/favorites");
    case ShellFolder::Windows:
        return DataHome() + QStringLiteral("/quillwatch/windows");
    case ShellFolder::System:
        return DataHome() + QStringLiteral("/quillwatch/system");
    }
    return {};
}

bool IsKnownFolder(int csidl)
{
    // The enum's underlying type is int, so any number may be cast; one that matches no case drops
    // out to false.
    switch (static_cast<ShellFolder>(csidl)) {
    case ShellFolder::Programs:
    case ShellFolder::Documents:
    case ShellFolder::Favorites:
    case ShellFolder::Startup:
    case ShellFolder::StartMenu:
    case ShellFolder::DesktopDirectory:
    case ShellFolder::Fonts:
    case ShellFolder::AppData:
    case ShellFolder::InternetCache:
    case ShellFolder::CommonAppData:
    case ShellFolder::Windows:
    case ShellFolder::System:
        return true;
    }
    return false;
}

// The native path as the shell would report it: backslashes, GBK, one backslash at the end.
Text ShellPath(QString native, bool appendBackslash)
{
    // Without this check an unknown folder would become a lone backslash, which reads as the root.
    if (native.isEmpty())
        return {};
    // Slashes are replaced before the end is tested, so a native path ending in "/" does not get a
    // second backslash.
    native.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (appendBackslash && !native.endsWith(QLatin1Char('\\')))
        native.append(QLatin1Char('\\'));
    return FromQString(native);
}

// Indexed by kind - 1, so its length must match the 1..13 check in SpecialFolderPath. The entry
// for 11 only holds the place: that kind returns before the table is read.
constexpr ShellFolder kFolderByKind[] = {
    ShellFolder::Documents,     ShellFolder::Favorites, ShellFolder::DesktopDirectory, ShellFolder::Fonts,
    ShellFolder::StartMenu,     ShellFolder::Programs,  ShellFolder::Startup,          ShellFolder::AppData,
    ShellFolder::Windows,       ShellFolder::System,    ShellFolder::Documents /*11*/, ShellFolder::InternetCache,
    ShellFolder::CommonAppData,
};

} // namespace

Text SpecialFolderPath(std::optional<int> kind, std::optional<int> csidl)
{
    // A csidl overrides kind, and an unknown one gives "" instead of falling back to the desktop.
    if (csidl)
        return IsKnownFolder(*csidl) ? ShellPath(NativeFolder(static_cast<ShellFolder>(*csidl)), true) : Text();
    int k = kind.value_or(3);
    if (k < 1 || k > 13)
        k = 3;
    if (k == 11) // the temporary folder (TMPDIR, else /tmp), with a separator at its end
        return ShellPath(QDir::tempPath() + QLatin1Char('/'), false);
    return ShellPath(NativeFolder(kFolderByKind[k - 1]), true);
}

Text SystemFolderPath()
{
    return SpecialFolderPath(std::nullopt, static_cast<int>(ShellFolder::System));
}

Text DocumentsFolder()
{
    return SpecialFolderPath(std::nullopt, static_cast<int>(ShellFolder::Documents));
}

Text JoinPath(TextView folder, TextView suffix)
{
    // Look for the backslash by characters: a final 0x5C byte may be half of a GBK character.
    if (!folder.empty() && FindTextFromEnd(folder, "\\") == static_cast<int>(folder.size()))
        folder.remove_suffix(1);
    // "\home\a\" with "\vorlix\" gives "\home\a\vorlix\"; an empty folder leaves the suffix alone.
    Text path(folder);
    path.append(suffix);
    return path;
}

} // namespace qw

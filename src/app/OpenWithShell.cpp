/*
 * Converts a program path, its parameters and a numeric show mode into what a ShellOpener takes,
 * and passes back its result.
 */
#include "app/OpenWithShell.h"

#include "storage/NativePath.h"
#include "text/CodePage.h"

namespace qw {

ShellOpener::ShowCommand ShowCommandFor(int showMode)
{
    switch (showMode) {
    case 1:
        return ShellOpener::Hide;
    case 2:
        return ShellOpener::ShowMinNoActive;
    case 3:
        return ShellOpener::ShowMaximized;
    default:
        return ShellOpener::ShowNormal;
    }
}

bool OpenWithShell(TextView file, TextView parameters, int showMode, ShellOpener& opener)
{
    // The parameters are not a path, so they get only the encoding conversion.
    return opener.OpenFile(NativePath(file), AnsiToUtf8(parameters), ShowCommandFor(showMode));
}

} // namespace qw

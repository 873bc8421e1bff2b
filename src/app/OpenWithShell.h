#pragma once
// Opens a program path (GBK, backslashes) with the desktop's default program.

#include "app/ShellOpener.h"
#include "text/Text.h"

namespace qw {

/// 0 or anything unknown: normal; 1: hidden; 2: minimised without focus; 3: maximised.
ShellOpener::ShowCommand ShowCommandFor(int showMode);

bool OpenWithShell(TextView file, TextView parameters, int showMode, ShellOpener& opener);

} // namespace qw

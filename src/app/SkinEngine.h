#pragma once
// The skin engine: the program's own stand-in for the skin library it was written against,
// drawing every window with a Qt style sheet. Its library file (SkinH_EL.dll in the system
// folder) is data, not code: a checked header and a base style sheet. A skin is ".SHE", a
// version, a line break and a style sheet. Anything that fails its check leaves the default
// look, silently.

#include "text/Text.h"

namespace qw {

/// Where the library file is: the system folder + "SkinH_EL.dll", as a program path.
Text SkinLibraryPath();

/// Reads and checks the library file and attaches the engine to the program. 0 on success.
int SkinH_Attach();

/// Draws the program with the skin in `data` from now on; the text and the three numbers
/// are the library's options, unused here. 0 on success; nothing changes without a
/// successful SkinH_Attach first.
int SkinH_AttachRes(const unsigned char* data, int size, const char* password, int option1, int option2, int option3);

/// Back to the default look and unattached (the library never needed it; tests do).
void SkinH_Detach();

} // namespace qw

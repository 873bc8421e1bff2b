#pragma once
// What went wrong in the last call into a script engine, in the fields the program's
// callers read. Texts are GBK.

#include <string>

namespace qw {

struct ScriptError
{
    int Number = 0;
    std::string Source;
    std::string Description;
    std::string HelpFile;
    int HelpContext = 0;
    std::string Text;
    int Line = 0;
    int Column = 0;
};

} // namespace qw

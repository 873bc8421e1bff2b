/*
 * Keeps single values in the running program's INI file. Reading and writing both take the path
 * from SettingsFile, which works it out again on each call and creates the folder through
 * ProgramFolder, so even a read can make directories.
 */
#include "storage/ProgramSettings.h"

#include "storage/NativePath.h"
#include "storage/ProfileFile.h"
#include "storage/ProgramPaths.h"

namespace qw {
namespace {

constexpr TextView kSection = "vorlix";
constexpr std::size_t kValueLimit = 10239;

// Strips bytes 0 to 32 from the front only. Without the unsigned cast, GBK lead bytes could be
// negative and be stripped too.
TextView SkipLeadingControls(TextView text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
        text.remove_prefix(1);
    return text;
}

} // namespace

Text SettingsFile()
{
    return ProgramFolder(0) + ExeBaseName(RunningProgramFileName()) + ".ini";
}

Text ReadProgramSetting(TextView key, TextView fallback)
{
    const Text file = SettingsFile();
    const TextView fileName = SkipLeadingControls(file);
    key = SkipLeadingControls(key);
    Text value;
    if (!fileName.empty() && !key.empty())
        value = ProfileFile(NativePath(fileName)).Read(kSection, key).value_or(Text());
    if (value.size() > kValueLimit)
        value.resize(kValueLimit);
    return value.empty() ? Text(fallback) : value;
}

void WriteProgramSetting(TextView key, TextView value)
{
    ProfileFile(NativePath(SettingsFile())).Write(kSection, key, value);
}

} // namespace qw

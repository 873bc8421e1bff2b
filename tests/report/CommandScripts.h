#pragma once
// Small programs for the tests of the reader's command, written into a test's folder: one
// that records what it was given, one that hangs with a child of its own.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qw::test {

inline std::string WriteScript(const std::string& folder, const std::string& name, const std::string& body)
{
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

/// Writes its arguments, then the four variables, each ended by a NUL, into `out` at once;
/// says two lines on its error output and exits with 3.
inline std::string RecordingScript(const std::string& folder, const std::string& out)
{
    return WriteScript(folder, "record",
                       "printf '%s\\0' \"$@\" \"$QUILLWATCH_TITLE\" \"$QUILLWATCH_CHAPTER\" \"$QUILLWATCH_TIME\" "
                       "\"$QUILLWATCH_ADDRESS\" > '" +
                           out + ".part' && mv '" + out + ".part' '" + out +
                           "'\n"
                           "echo 'first error line' >&2\n"
                           "printf 'second \\033[2J line\\n' >&2\n"
                           "exit 3\n");
}

/// Writes its own and its child's process ids into `pids`, then waits for ever.
inline std::string HangingScript(const std::string& folder, const std::string& pids)
{
    return WriteScript(folder, "hang", "sleep 600 & echo $$ $! > '" + pids + "'\nwait\n");
}

/// The NUL-ended texts of a file the recording script wrote; empty while it is missing.
inline std::vector<std::string> Recorded(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> texts;
    for (std::string text; std::getline(in, text, '\0');)
        texts.push_back(text);
    return texts;
}

/// Whether a process still runs (a zombie does not).
inline bool Running(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

} // namespace qw::test

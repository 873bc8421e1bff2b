#include "app/Autostart.h"

#include "storage/FileSystem.h"

#include <QDir>
#include <QStandardPaths>

#include <filesystem>

namespace qw {
namespace {

// An argument of an Exec line: quoted when it holds a reserved character, with the quoting
// escapes inside, then the string escapes every value of a desktop file has.
std::string ExecArgument(const std::string& argument)
{
    static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    const bool quote = argument.find_first_of(kReserved) != std::string::npos;
    std::string quoted = quote ? "\"" : "";
    for (const char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            quoted += '\\';
        quoted += c;
        if (c == '%')
            quoted += '%'; // a field code otherwise
    }
    if (quote)
        quoted += '"';
    std::string escaped;
    for (const char c : quoted) {
        if (c == '\\')
            escaped += "\\\\";
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

std::string AutostartEntryPath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return (config + QStringLiteral("/autostart/org.quillwatch.Quillwatch.desktop")).toStdString();
}

bool AutostartEnabled()
{
    std::error_code error;
    return std::filesystem::is_regular_file(AutostartEntryPath(), error);
}

std::string AutostartEntry(const std::string& program)
{
    // A line break or a control character cannot stand in a desktop file's value.
    const bool writable = !program.empty() && program.front() == '/' &&
                          std::none_of(program.begin(), program.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    if (!writable)
        return {};
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quillwatch\n"
           "Name[zh_CN]=追书提醒\n"
           "Comment=Plays a tune when a web novel you follow gets a new chapter\n"
           "Comment[zh_CN]=关注的网络小说有新章节时播放提示音并提醒\n"
           "Exec=" +
           ExecArgument(program) +
           "\n"
           "Icon=org.quillwatch.Quillwatch\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool SetAutostart(bool enabled, const std::string& program)
{
    const std::string path = AutostartEntryPath();
    std::error_code error;
    if (!enabled) {
        std::filesystem::remove(path, error);
        return !error;
    }
    const std::string entry = AutostartEntry(program);
    if (entry.empty())
        return false;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    return !error && LocalFiles().ReplaceFile(path, entry);
}

} // namespace qw

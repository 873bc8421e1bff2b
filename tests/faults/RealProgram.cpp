/*
 * Starts a program as a child process, then watches it and ends it. The constructor builds the
 * child's environment, sends its output to the log file and spawns it. From then on m_pid carries
 * the state: positive while a child is left to wait for, -1 otherwise, so Running and Kill may be
 * called repeatedly and in either order.
 */
#include "RealProgram.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qw::test {
namespace {

std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& extra)
{
    std::vector<std::pair<std::string, std::string>> settings = {
        {"QT_QPA_PLATFORM", "offscreen"},
        {"QUILLWATCH_BOOK_SITE_HOST", "127.0.0.1:1"},
        {"QUILLWATCH_SHARE_SERVICE_HOST", "127.0.0.1:1"},
        {"QUILLWATCH_CHECK_PERIOD_MS", "100"},
    };
    settings.insert(settings.end(), extra.begin(), extra.end());
    std::vector<std::string> result;
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& setting : settings)
            replaced = replaced || setting.first == name;
        // Inherited entries whose name is in settings are left out, so this process's own value
        // for them does not reach the child.
        if (!replaced)
            result.push_back(entry);
    }
    for (const auto& [name, value] : settings)
        result.push_back(name + "=" + value);
    return result;
}

} // namespace

RealProgram::RealProgram(const std::string& logFile, const std::vector<std::pair<std::string, std::string>>& extra)
{
    std::vector<std::string> environment = Environment(extra);
    std::vector<char*> envp;
    // The pointers lead into the strings of environment, which must stay unchanged until the spawn
    // has returned.
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = QUILLWATCH_PROGRAM;
    char* argv[] = {program.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Actions run in the order they were added: stdout must already be the log when stderr becomes
    // a copy of it.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

RealProgram::~RealProgram()
{
    Kill();
}

bool RealProgram::Running()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        // The child is reaped here and its number may be reused, so forgetting it keeps Kill from
        // signalling another process.
        m_pid = -1;
        return false;
    }
    return true;
}

void RealProgram::Kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

} // namespace qw::test

#include "report/UpdateCommand.h"

#include "storage/ProfileText.h"
#include "storage/ProgramSettings.h"
#include "text/CodePage.h"
#include "text/ShownText.h"

#include <QDir>
#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qw {
namespace {

// A reader who sets a command wants to see that it ran, so its runs are told by default.
Q_LOGGING_CATEGORY(lcHook, "quillwatch.hook", QtInfoMsg)

constexpr std::size_t kErrorBytesKept = 4096;
constexpr int kErrorLinesLogged = 5;

/// NUL cannot pass through an argument or the environment; nothing else is changed.
std::string Utf8Of(TextView gbk)
{
    std::string utf8 = AnsiToUtf8(gbk);
    std::erase(utf8, '\0');
    return utf8;
}

/// The first lines of `bytes` as one log line: controls made visible, and the line breaks
/// between them written as "\n", so that no line of a program's output can pass for a log
/// line of the program's own.
std::string FirstLines(std::string_view bytes)
{
    std::string lines;
    for (int count = 0; count < kErrorLinesLogged && !bytes.empty(); ++count) {
        const std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!lines.empty())
            lines += "\\n";
        lines += ShownUtf8(EscapedControls(line), kMaxShownChars);
    }
    return lines;
}

/// The program's own environment with the run's variables in place of any of the same name.
std::vector<std::string> EnvironmentOf(const CommandRun& run)
{
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        const bool replaced = std::any_of(run.environment.begin(), run.environment.end(),
                                          [name](const auto& variable) { return variable.first == name; });
        if (!replaced)
            entries.emplace_back(text);
    }
    for (const auto& [name, value] : run.environment)
        entries.push_back(name + '=' + value);
    return entries;
}

std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

/// Owns the spawn attributes and file actions for one start.
class SpawnSetup
{
public:
    explicit SpawnSetup(int errorPipe)
    {
        posix_spawnattr_init(&m_attributes);
        posix_spawn_file_actions_init(&m_actions);
        // Its own process group, so that ending it at the limit ends what it started too.
        short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        posix_spawnattr_setflags(&m_attributes, flags);
        posix_spawnattr_setpgroup(&m_attributes, 0);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&m_attributes, &none);
        // Ignored signals stay ignored across exec; the libraries ignore SIGPIPE.
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD})
            sigaddset(&defaults, signal);
        posix_spawnattr_setsigdefault(&m_attributes, &defaults);
        posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&m_actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&m_actions, errorPipe, STDERR_FILENO);
        // Nothing of this program's (sockets, locks) reaches the reader's.
        posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    const posix_spawnattr_t* Attributes() const { return &m_attributes; }
    const posix_spawn_file_actions_t* Actions() const { return &m_actions; }

private:
    posix_spawnattr_t m_attributes;
    posix_spawn_file_actions_t m_actions;
};

void Log(const CommandRun& run, const CommandOutcome& outcome)
{
    const QString program = QString::fromStdString(EscapedControls(ShownUtf8(run.program)));
    const QString errors = QString::fromStdString(outcome.errorLines);
    switch (outcome.ending) {
    case CommandOutcome::Ending::Exited:
        if (outcome.code == 0)
            qCInfo(lcHook).noquote() << program << "exited with status 0" << errors;
        else
            qCWarning(lcHook).noquote() << program << "exited with status" << outcome.code << errors;
        break;
    case CommandOutcome::Ending::Signalled:
        qCWarning(lcHook).noquote() << program << "was ended by signal" << outcome.code << errors;
        break;
    case CommandOutcome::Ending::TimedOut:
        qCWarning(lcHook).noquote() << program << "was ended after its time limit" << errors;
        break;
    case CommandOutcome::Ending::NotStarted:
        qCWarning(lcHook).noquote() << program << "could not be started:" << std::strerror(outcome.code);
        break;
    }
}

} // namespace

CommandRun CommandForChange(std::string program, const FoundChapter& change)
{
    CommandRun run{std::move(program), {}, {}};
    const std::pair<const char*, const Text*> texts[] = {{"QUILLWATCH_TITLE", &change.title},
                                                         {"QUILLWATCH_CHAPTER", &change.chapter},
                                                         {"QUILLWATCH_TIME", &change.time},
                                                         {"QUILLWATCH_ADDRESS", &change.address}};
    for (const auto& [name, text] : texts) {
        run.arguments.push_back(Utf8Of(*text));
        run.environment.emplace_back(name, run.arguments.back());
    }
    return run;
}

UpdateCommand::UpdateCommand(std::chrono::milliseconds timeLimit) : m_timeLimit(timeLimit) {}

UpdateCommand::~UpdateCommand()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_waiting.clear();
        if (m_running > 0)
            ::kill(-m_running, SIGKILL);
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void UpdateCommand::Run(CommandRun run)
{
    std::lock_guard lock(m_mutex);
    if (m_waiting.size() >= kMaxWaiting) {
        qCWarning(lcHook) << "too many programs waiting; one run dropped";
        return;
    }
    m_waiting.push_back(std::move(run));
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Work(); });
    m_wake.notify_one();
}

void UpdateCommand::Work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
        if (m_stopping)
            return;
        const CommandRun run = std::move(m_waiting.front());
        m_waiting.pop_front();
        lock.unlock();
        const CommandOutcome outcome = RunOne(run);
        Log(run, outcome);
        if (m_finished)
            m_finished(run, outcome);
        lock.lock();
    }
}

CommandOutcome UpdateCommand::RunOne(const CommandRun& run)
{
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        return {CommandOutcome::Ending::NotStarted, errno, {}};
    std::vector<std::string> arguments{run.program};
    arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
    std::vector<std::string> environment = EnvironmentOf(run);
    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp = Pointers(environment);
    pid_t child = 0;
    int started = 0;
    {
        const SpawnSetup setup(errorPipe[1]);
        // Under the lock, so that closing either sees no program or sees this one.
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            started = ECANCELED;
        else
            started = ::posix_spawnp(&child, run.program.c_str(), setup.Actions(), setup.Attributes(), argv.data(),
                                     envp.data());
        if (started == 0)
            m_running = child;
    }
    ::close(errorPipe[1]);
    if (started != 0) {
        ::close(errorPipe[0]);
        return {CommandOutcome::Ending::NotStarted, started, {}};
    }
    CommandOutcome outcome = Follow(child, errorPipe[0]);
    ::close(errorPipe[0]);
    std::lock_guard lock(m_mutex);
    m_running = 0;
    return outcome;
}

CommandOutcome UpdateCommand::Follow(pid_t child, int errorPipe)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + m_timeLimit;
    ::fcntl(errorPipe, F_SETFL, ::fcntl(errorPipe, F_GETFL) | O_NONBLOCK);
    std::string errors;
    bool pipeOpen = true;
    auto drain = [&] {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(errorPipe, buffer, sizeof buffer);
            if (got > 0) {
                // Read on past the kept part, so that a talkative program never blocks on a full pipe.
                const std::size_t room = kErrorBytesKept - std::min(errors.size(), kErrorBytesKept);
                errors.append(buffer, std::min(static_cast<std::size_t>(got), room));
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                pipeOpen = false;
            return;
        }
    };
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) {
            drain(); // what it wrote just before it ended; a process it left behind may hold the pipe open
            if (WIFEXITED(status))
                return {CommandOutcome::Ending::Exited, WEXITSTATUS(status), FirstLines(errors)};
            return {CommandOutcome::Ending::Signalled, WTERMSIG(status), FirstLines(errors)};
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            ::kill(-child, SIGKILL);
            ::waitpid(child, &status, 0);
            drain();
            return {CommandOutcome::Ending::TimedOut, 0, FirstLines(errors)};
        }
        // The pipe wakes this at once when it has something; the end of the program is seen
        // within a short wait.
        pollfd wait{pipeOpen ? errorPipe : -1, POLLIN, 0};
        ::poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), 20)));
        if (pipeOpen && wait.revents)
            drain();
    }
}

std::string UpdateCommandProgram()
{
    std::string program = AnsiToUtf8(TrimBlanks(ReadProgramSetting(Utf8ToAnsi("提醒命令"))));
    if (program.starts_with("~/"))
        program.replace(0, 1, QDir::homePath().toStdString());
    return program;
}

} // namespace qw

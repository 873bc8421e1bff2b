/*
 * Runs real programs through UpdateCommand and checks what they receive, what is reported about
 * them and how they end. CommandForChange builds the run for one found chapter, Run hands it over,
 * and the result arrives on another thread through the callback that Outcomes installs. The tests
 * therefore wait, with a time limit, until the expected outcomes or a file written by the script
 * are there before they look. The scripts and their files live in the fixture's temporary home.
 */
#include "report/UpdateCommand.h"

#include "CommandScripts.h"
#include "GbkLiteral.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <mutex>

namespace qw {
namespace {

using namespace std::chrono_literals;
using test::Gbk;

/// What the command's thread reported, read from the test's thread.
class Outcomes
{
public:
    // The callback keeps this object's address, so the object has to outlive the command. Call it
    // before Run, or an early outcome could go unrecorded.
    void Attach(UpdateCommand& command)
    {
        command.SetFinished([this](const CommandRun& run, const CommandOutcome& outcome) {
            std::lock_guard lock(m_mutex);
            m_seen.emplace_back(run.program, outcome);
        });
    }
    std::size_t Count()
    {
        std::lock_guard lock(m_mutex);
        return m_seen.size();
    }
    // Returns a copy, as a reference could dangle once the other thread appends and the vector
    // moves. at() throws when there is no such outcome yet, so wait on Count first.
    std::pair<std::string, CommandOutcome> At(std::size_t index)
    {
        std::lock_guard lock(m_mutex);
        return m_seen.at(index);
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::string, CommandOutcome>> m_seen;
};

class UpdateCommandTest : public testing::Test
{
protected:
    test::TempHome home;
    Outcomes outcomes;
};

TEST_F(UpdateCommandTest, TheTextsArriveAsTheyAreWithoutAShell)
{
    const std::string out = home.Path() + "/args";
    const std::string script = test::RecordingScript(home.Path(), out);
    const std::string planted = home.Path() + "/planted";
    // A shell that expanded the chapter would create the planted file, and one that expanded the
    // address would replace $HOME.
    const FoundChapter change{Gbk("斗破 苍穹 '单' \"双\""),
                              "$(touch " + planted + ") `touch " + planted + "`; rm -rf ~", Gbk("2026-12-16 10:00"),
                              "http://127.0.0.1/b?x=1&y=$HOME"};
    UpdateCommand command;
    outcomes.Attach(command);
    command.Run(CommandForChange(script, change));
    ASSERT_TRUE(test::WaitUntil([&] { return outcomes.Count() == 1; }, 10s));

    const std::vector<std::string> expected = {"斗破 苍穹 '单' \"双\"",
                                               "$(touch " + planted + ") `touch " + planted + "`; rm -rf ~",
                                               "2026-12-16 10:00", "http://127.0.0.1/b?x=1&y=$HOME"};
    // The script writes its arguments first and the variables after them, both as title, chapter,
    // time, address, so the same four texts are expected twice.
    std::vector<std::string> twice = expected;
    twice.insert(twice.end(), expected.begin(), expected.end());
    EXPECT_EQ(test::Recorded(out), twice) << "four arguments, then the four variables";
    EXPECT_FALSE(std::filesystem::exists(planted));

    const CommandOutcome outcome = outcomes.At(0).second;
    EXPECT_EQ(outcome.ending, CommandOutcome::Ending::Exited);
    EXPECT_EQ(outcome.code, 3);
    // The script's line break and escape byte become visible characters, which is why the expected
    // text has doubled backslashes.
    EXPECT_EQ(outcome.errorLines, "first error line\\nsecond \\x1b[2J line") << "controls and line breaks made visible";
}

TEST_F(UpdateCommandTest, AMissingProgramIsToldAndTheNextRuns)
{
    const std::string out = home.Path() + "/args";
    UpdateCommand command;
    outcomes.Attach(command);
    // One path with a slash and one bare name: both must fail the same way and not hold up the
    // third run.
    command.Run(CommandForChange(home.Path() + "/no-such-program", {"t", "c", "", ""}));
    command.Run(CommandForChange("no-such-program-on-the-path-either", {"t", "c", "", ""}));
    command.Run(CommandForChange(test::RecordingScript(home.Path(), out), {"t", "c", "", ""}));
    ASSERT_TRUE(test::WaitUntil([&] { return outcomes.Count() == 3; }, 10s));
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(outcomes.At(i).second.ending, CommandOutcome::Ending::NotStarted) << outcomes.At(i).first;
        // For a program that did not start, code holds the errno value and not an exit status.
        EXPECT_EQ(outcomes.At(i).second.code, ENOENT) << outcomes.At(i).first;
    }
    EXPECT_EQ(outcomes.At(2).second.ending, CommandOutcome::Ending::Exited);
    // The empty time and address count too, each written as a lone NUL: 4 arguments and 4
    // variables.
    EXPECT_EQ(test::Recorded(out).size(), 8u);
}

TEST_F(UpdateCommandTest, TheProgramGetsNothingOfOurs)
{
    // An open descriptor of this program (a socket, a lock) must not reach the reader's.
    std::ofstream held(home.Path() + "/held");
    const std::string out = home.Path() + "/fds";
    // /proc/self is ls itself here, a child of the script, so its list shows what the script
    // inherited and passed on.
    const std::string script = test::WriteScript(
        home.Path(), "fds", "ls /proc/self/fd > '" + out + ".part'; mv '" + out + ".part' '" + out + "'\n");
    UpdateCommand command;
    outcomes.Attach(command);
    command.Run(CommandForChange(script, {"t", "c", "", ""}));
    ASSERT_TRUE(test::WaitUntil([&] { return outcomes.Count() == 1; }, 10s));
    std::ifstream listing(out);
    std::vector<std::string> descriptors;
    for (std::string fd; listing >> fd;)
        descriptors.push_back(fd);
    // 0 to 2, and the one ls itself opens to read the folder.
    EXPECT_LE(descriptors.size(), 4u);
    // A leaked descriptor 3 would push the one ls opens to 4, and then both the count and this
    // bound fail.
    for (const std::string& fd : descriptors)
        EXPECT_LE(std::stoi(fd), 3) << "descriptor " << fd << " was inherited";
}

// Bounds a time: runs alone.
TEST_F(UpdateCommandTest, ClosingEndsARunningProgramAtOnce)
{
    const std::string pids = home.Path() + "/pids";
    // On the heap, so that reset() below runs the destructor at a moment the test can time.
    auto command = std::make_unique<UpdateCommand>();
    command->Run(CommandForChange(test::HangingScript(home.Path(), pids), {"t", "c", "", ""}));
    // The script writes no NUL, so Recorded gives the whole file as one text, and nothing while
    // the file is missing or still empty.
    ASSERT_TRUE(test::WaitUntil([&] { return !test::Recorded(pids).empty(); }, 10s));
    int shell = 0;
    int child = 0;
    std::ifstream(pids) >> shell >> child;
    // Without this, the check for the child's end would also pass for a child that had never run.
    ASSERT_TRUE(test::Running(child));

    const auto start = std::chrono::steady_clock::now();
    command.reset();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("closing with a program running took %lld ms\n", static_cast<long long>(took.count()));
    EXPECT_LT(took, 1000ms);
    EXPECT_TRUE(test::WaitUntil([&] { return !test::Running(shell) && !test::Running(child); }, 5s))
        << "the program and the one it started are gone";
}

} // namespace
} // namespace qw

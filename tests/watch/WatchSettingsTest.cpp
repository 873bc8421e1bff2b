/*
 * Checks how settings text and an environment variable become the values the program uses. Each
 * test writes a setting, calls the function that reads it, and compares. Settings outlive the test
 * that wrote them, so each test ends by writing an empty value, which gives the default.
 */
#include "watch/WatchSettings.h"
#include "report/UpdateCommand.h"

#include "ScopedEnvironment.h"
#include "storage/ProgramSettings.h"
#include "text/CodePage.h"

#include <QDir>
#include <gtest/gtest.h>

#include <optional>

namespace qw {
namespace {

TEST(WatchSettings, RecheckPeriodFromTheSettingOrTheEnvironment)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> environment;
        const char* setting; ///< minutes as written in the settings file
        int periodMs;
    };
    // The two sources differ in unit: the setting "45" is minutes and gives 2700000, while the
    // environment's "2500" is already milliseconds. A setting outside 0 to 10080 gives the
    // default, not the nearest limit. An environment value that is refused falls back to the
    // setting, so "999" with "45" gives 45 minutes.
    const Case cases[] = {
        {"nothing set: 30 minutes", std::nullopt, "", 30 * 60000},
        {"the reader's minutes", std::nullopt, "45", 45 * 60000},
        {"0 turns re-checks off", std::nullopt, "0", 0},
        {"a week at most", std::nullopt, "10080", 10080 * 60000},
        {"past a week: the default", std::nullopt, "10081", 30 * 60000},
        {"not a number: the default", std::nullopt, "soon", 30 * 60000},
        {"negative: the default", std::nullopt, "-5", 30 * 60000},
        {"trailing text: the default", std::nullopt, "15min", 30 * 60000},
        {"the environment wins", "2500", "45", 2500},
        {"lowest the environment takes", "1000", "", 1000},
        {"below it: ignored", "999", "45", 45 * 60000},
        {"above a day: ignored", "86400001", "", 30 * 60000},
        {"not a number: ignored", "fast", "", 30 * 60000},
        {"empty: ignored", "", "", 30 * 60000},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Lives for one pass of the loop, so a row's environment value does not reach the next.
        test::ScopedEnvironment environment("QUILLWATCH_RECHECK_PERIOD_MS", row.environment);
        WriteProgramSetting(Utf8ToAnsi("复查间隔"), row.setting);
        EXPECT_EQ(RecheckPeriodMs(), row.periodMs);
    }
    WriteProgramSetting(Utf8ToAnsi("复查间隔"), "");
}

TEST(WatchSettings, RequestsPerHost)
{
    // Too large a number is not cut down to 4: "5" gives 1, the same as no setting.
    const std::pair<const char*, int> cases[] = {{"", 1}, {"2", 2}, {"4", 4}, {"5", 1}, {"0", 1}, {"x", 1}};
    for (const auto& [setting, requests] : cases) {
        WriteProgramSetting(Utf8ToAnsi("同站并发"), setting);
        EXPECT_EQ(RequestsPerHost(), requests) << '"' << setting << '"';
    }
    WriteProgramSetting(Utf8ToAnsi("同站并发"), "");
}

TEST(WatchSettings, SmartSchedule)
{
    // Smart scheduling is on unless the text is "0"; even "no" leaves it on.
    const std::pair<const char*, bool> cases[] = {{"", true}, {"1", true}, {"0", false}, {"2", true}, {"no", true}};
    for (const auto& [setting, smart] : cases) {
        WriteProgramSetting(Utf8ToAnsi("智能调度"), setting);
        EXPECT_EQ(SmartSchedule(), smart) << '"' << setting << '"';
    }
    WriteProgramSetting(Utf8ToAnsi("智能调度"), "");
}

TEST(WatchSettings, TheReadersCommand)
{
    const std::string home = QDir::homePath().toStdString();
    // Blanks around the command are dropped, its arguments kept. Only a leading "~/" becomes the
    // home folder; "~other/x" stays as typed.
    const std::pair<const char*, std::string> cases[] = {
        {"", ""},
        {"  notify-send\t", "notify-send"},
        {"~/bin/push ntfy", home + "/bin/push ntfy"},
        {"/usr/bin/notify-send", "/usr/bin/notify-send"},
        {"~other/x", "~other/x"},
        {"推送", "推送"},
    };
    for (const auto& [setting, program] : cases) {
        // The setting is stored in the ANSI code page and the command comes back as UTF-8, which
        // the last row checks with non-ASCII text.
        WriteProgramSetting(Utf8ToAnsi("提醒命令"), Utf8ToAnsi(setting));
        EXPECT_EQ(UpdateCommandProgram(), program) << '"' << setting << '"';
    }
    WriteProgramSetting(Utf8ToAnsi("提醒命令"), "");
}

} // namespace
} // namespace qw

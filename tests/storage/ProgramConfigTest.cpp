/*
 * Checks the settings that environment variables can override. Each is read with its variable
 * unset, set and unset again, within one process, so a value remembered from the first call would
 * fail. The check period has its own table because its text must also be a number within a range.
 */
#include "storage/ProgramConfig.h"

#include "ScopedEnvironment.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace qw {
namespace {

TEST(ProgramConfig, EnvironmentOverridesTheBuiltInValues)
{
    struct Case
    {
        const char* variable;
        // Pairs a variable with the function that reads it, so one loop serves all five.
        Text (*read)();
    };
    const Case cases[] = {
        {"QUILLWATCH_BOOK_SITE_HOST", BookSiteHost},
        {"QUILLWATCH_UPDATE_SHARE_ADDRESS", UpdateShareAddress},
        {"QUILLWATCH_UPDATE_SHARE_PASSWORD", UpdateSharePassword},
        {"QUILLWATCH_SHARE_SERVICE_HOST", ShareServiceHost},
        {"QUILLWATCH_SHARE_API_TOKEN", ShareApiToken},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.variable);
        // Unset first, so that a value from the shell that started the tests is not taken for the
        // built-in one.
        test::ScopedEnvironment environment(row.variable, std::nullopt);
        const Text builtIn = row.read();
        environment.Set(row.variable, "127.0.0.1:8080");
        EXPECT_EQ(row.read(), "127.0.0.1:8080");
        environment.Set(row.variable, "\xE4\xB8\xAD"); // UTF-8 from the environment becomes GBK
        EXPECT_EQ(row.read(), "\xD6\xD0");
        environment.Set(row.variable, std::nullopt);
        EXPECT_EQ(row.read(), builtIn);
    }
    test::ScopedEnvironment environment("QUILLWATCH_CA_FILE", "/tmp/ca.pem");
    EXPECT_EQ(ExtraCaFile(), "/tmp/ca.pem");
    environment.Set("QUILLWATCH_CA_FILE", std::nullopt);
    EXPECT_EQ(ExtraCaFile(), "");
}

TEST(ProgramConfig, CheckPeriod)
{
    // Accepted values run from 50 to 3600000, both included. Anything outside gives 5000 and is
    // not moved to the nearest bound: 49 gives 5000, not 50. Letters after the digits spoil the
    // whole value, a leading blank does not, and a number too long for an integer also falls back.
    const struct
    {
        const char* value;
        int period;
    } cases[] = {
        {nullptr, 5000},
        {"", 5000},
        {"200", 200},
        {"50", 50},
        {"49", 5000},
        {"-1", 5000},
        {"0", 5000},
        {"3600000", 3600000},
        {"3600001", 5000},
        {"12ms", 5000},
        {"abc", 5000},
        {" 100", 100},
        {"99999999999999999999", 5000},
    };
    for (const auto& c : cases) {
        // The first row has a null value, so the trace needs a text in its place.
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            ::setenv("QUILLWATCH_CHECK_PERIOD_MS", c.value, 1);
        else
            ::unsetenv("QUILLWATCH_CHECK_PERIOD_MS");
        EXPECT_EQ(CheckPeriodMs(), c.period);
    }
    ::unsetenv("QUILLWATCH_CHECK_PERIOD_MS");
}

} // namespace
} // namespace qw

#include "storage/ProgramConfig.h"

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
        const char* before = std::getenv(row.variable);
        const std::string saved = before ? before : "";
        ::unsetenv(row.variable);
        const Text builtIn = row.read();
        ::setenv(row.variable, "127.0.0.1:8080", 1);
        EXPECT_EQ(row.read(), "127.0.0.1:8080");
        ::setenv(row.variable, "\xE4\xB8\xAD", 1); // UTF-8 from the environment becomes GBK
        EXPECT_EQ(row.read(), "\xD6\xD0");
        ::unsetenv(row.variable);
        EXPECT_EQ(row.read(), builtIn);
        if (before)
            ::setenv(row.variable, saved.c_str(), 1);
    }
    ::setenv("QUILLWATCH_CA_FILE", "/tmp/ca.pem", 1);
    EXPECT_EQ(ExtraCaFile(), "/tmp/ca.pem");
    ::unsetenv("QUILLWATCH_CA_FILE");
    EXPECT_EQ(ExtraCaFile(), "");
}

TEST(ProgramConfig, CheckPeriod)
{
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

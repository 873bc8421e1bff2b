/*
 * Supplies settings by looking in the environment first and falling back to a built-in value, or
 * to no value where the caller decides. Nothing is cached: each call reads its variable again.
 * Texts and numbers differ in how they treat a variable that is set but empty.
 */
#include "storage/ProgramConfig.h"

#include "storage/ProgramConfigDefaults.h"
#include "text/CodePage.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace qw {
namespace {

// The environment is UTF-8; the program's texts are GBK.
Text Setting(const char* variable, const char* builtIn)
{
    const char* value = std::getenv(variable);
    // Only an unset variable gives the built-in value; one set to an empty string overrides it
    // with an empty text.
    return Utf8ToAnsi(value ? value : builtIn);
}

} // namespace

Text BookSiteHost()
{
    return Setting("QUILLWATCH_BOOK_SITE_HOST", kBuiltInBookSiteHost);
}

Text UpdateShareAddress()
{
    return Setting("QUILLWATCH_UPDATE_SHARE_ADDRESS", kBuiltInUpdateShareAddress);
}

Text UpdateSharePassword()
{
    return Setting("QUILLWATCH_UPDATE_SHARE_PASSWORD", kBuiltInUpdateSharePassword);
}

Text ShareServiceHost()
{
    return Setting("QUILLWATCH_SHARE_SERVICE_HOST", kBuiltInShareServiceHost);
}

Text ShareApiToken()
{
    return Setting("QUILLWATCH_SHARE_API_TOKEN", kBuiltInShareApiToken);
}

std::string ExtraCaFile()
{
    const char* value = std::getenv("QUILLWATCH_CA_FILE");
    return value ? value : "";
}

namespace {

std::optional<int> WholeNumberVariable(const char* variable, long low, long high)
{
    const char* value = std::getenv(variable);
    if (!value || !*value)
        return std::nullopt;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an older ERANGE would reject a good
    // number.
    errno = 0;
    const long number = std::strtol(value, &end, 10);
    // The whole text must be used up, so "50x" is refused. The bounds the callers pass fit an int,
    // which keeps the cast below from losing digits.
    if (*end != '\0' || errno == ERANGE || number < low || number > high)
        return std::nullopt;
    return static_cast<int>(number);
}

} // namespace

int CheckPeriodMs()
{
    return WholeNumberVariable("QUILLWATCH_CHECK_PERIOD_MS", 50, 3600000).value_or(5000);
}

std::optional<int> RecheckPeriodOverrideMs()
{
    return WholeNumberVariable("QUILLWATCH_RECHECK_PERIOD_MS", 1000, 86400000);
}

std::chrono::milliseconds ScaledLimit(std::chrono::milliseconds limit)
{
    const int percent = WholeNumberVariable("QUILLWATCH_LIMITS_PERCENT", 1, 100).value_or(100);
    // Multiplying comes first because percent / 100 alone would be 0 below 100. A 5 ms limit at 10
    // percent gives 50 / 100 = 0, which is raised to 1.
    return std::max(std::chrono::milliseconds(1), limit * percent / 100);
}

int KeptConnectionMaxAgeSeconds()
{
    return WholeNumberVariable("QUILLWATCH_KEPT_CONNECTION_SECONDS", 1, 3600).value_or(60);
}

} // namespace qw

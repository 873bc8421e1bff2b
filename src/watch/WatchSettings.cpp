/*
 * Turns text settings into bounded whole numbers. Text that is not entirely one number, or a
 * number outside its range, gives way to the default and not to the nearest limit.
 */
#include "watch/WatchSettings.h"

#include "storage/ProfileText.h"
#include "storage/ProgramConfig.h"
#include "storage/ProgramSettings.h"
#include "text/CodePage.h"

#include <charconv>

namespace qw {
namespace {

int WholeNumberSetting(const char* keyUtf8, int low, int high, int fallback)
{
    const Text value = ReadProgramSetting(Utf8ToAnsi(keyUtf8));
    int number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || number < low || number > high)
        return fallback;
    return number;
}

} // namespace

int RecheckPeriodMs()
{
    if (const std::optional<int> overridden = RecheckPeriodOverrideMs())
        return *overridden;
    // The limit of 10080 minutes keeps the product within an int: 10080 * 60 * 1000 is
    // 604,800,000.
    return WholeNumberSetting("复查间隔", 0, 7 * 24 * 60, 30) * 60 * 1000;
}

int RequestsPerHost()
{
    return WholeNumberSetting("同站并发", 1, 4, 1);
}

bool SmartSchedule()
{
    return WholeNumberSetting("智能调度", 0, 1, 1) == 1;
}

} // namespace qw

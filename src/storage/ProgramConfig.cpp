#include "storage/ProgramConfig.h"

#include "storage/ProgramConfigDefaults.h"
#include "text/CodePage.h"

#include <cstdlib>

namespace qw {
namespace {

// The environment is UTF-8; the program's texts are GBK.
Text Setting(const char* variable, const char* builtIn)
{
    const char* value = std::getenv(variable);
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

int CheckPeriodMs()
{
    constexpr int kBuiltIn = 5000;
    const char* value = std::getenv("QUILLWATCH_CHECK_PERIOD_MS");
    if (!value || !*value)
        return kBuiltIn;
    char* end = nullptr;
    const long period = std::strtol(value, &end, 10);
    return *end == '\0' && period >= 50 && period <= 3600000 ? static_cast<int>(period) : kBuiltIn;
}

} // namespace qw

#pragma once
// Settings supplied with the program rather than chosen by the user. Each has a built-in
// value fixed when the program is built, and an environment variable that overrides it at
// run time (which is how tests point the program at servers of their own). Some are
// secrets: nothing here prints or logs a value.

#include "text/Text.h"

#include <chrono>
#include <optional>
#include <string>

namespace qw {

/// Host (optionally ":port") of the novel site's book pages. QUILLWATCH_BOOK_SITE_HOST.
Text BookSiteHost();
/// Address of the share that holds the update notice. QUILLWATCH_UPDATE_SHARE_ADDRESS.
Text UpdateShareAddress();
/// Password of that share; a secret. QUILLWATCH_UPDATE_SHARE_PASSWORD.
Text UpdateSharePassword();
/// Host (optionally ":port") of the share service interface. QUILLWATCH_SHARE_SERVICE_HOST.
Text ShareServiceHost();
/// Token the share service expects; a secret. QUILLWATCH_SHARE_API_TOKEN.
Text ShareApiToken();
/// Milliseconds between two checks of the watch: 5000. QUILLWATCH_CHECK_PERIOD_MS (a whole
/// number from 50 to 3600000; anything else is ignored) lets a test see many checks in a
/// short run.
int CheckPeriodMs();
/// Milliseconds between two re-check rounds when QUILLWATCH_RECHECK_PERIOD_MS holds a whole
/// number from 1000 to 86400000; absent otherwise (the reader's setting then holds).
std::optional<int> RecheckPeriodOverrideMs();
/// `limit` at the percent QUILLWATCH_LIMITS_PERCENT gives (a whole number from 1 to 100;
/// 100 otherwise), at least a millisecond. The waits that end a transfer or pause a site
/// (silence, the speed window, the overall limit, the first pause after a host failure, the
/// share request's time-out) go through it, so a test waits out a fault in a tenth of the time.
std::chrono::milliseconds ScaledLimit(std::chrono::milliseconds limit);
/// Seconds a connection kept for a site's next page may have been idle: 60.
/// QUILLWATCH_KEPT_CONNECTION_SECONDS (a whole number from 1 to 3600) lets a test see it end.
int KeptConnectionMaxAgeSeconds();
/// Native path of an extra CA bundle that HTTPS trusts besides the system's, or "".
/// QUILLWATCH_CA_FILE.
std::string ExtraCaFile();

} // namespace qw

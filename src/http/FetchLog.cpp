/*
 * Defines the category object that the fetch code's qCDebug lines go to.
 */
#include "http/FetchLog.h"

namespace qw {

Q_LOGGING_CATEGORY(lcFetch, "quillwatch.fetch", QtWarningMsg)

} // namespace qw

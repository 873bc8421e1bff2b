/*
 * Defines the update log category, with debug and info off by default.
 */
#include "update/UpdateLog.h"

namespace qw {

Q_LOGGING_CATEGORY(lcUpdate, "quillwatch.update", QtWarningMsg)

} // namespace qw

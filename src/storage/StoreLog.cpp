/*
 * Defines the logging category, silent below warnings unless logging rules change that.
 */
#include "storage/StoreLog.h"

namespace qw {

Q_LOGGING_CATEGORY(lcStore, "quillwatch.store", QtWarningMsg)

} // namespace qw

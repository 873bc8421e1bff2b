/*
 * Defines the book sources' log category, silent below warnings by default.
 */
#include "source/SourceLog.h"

namespace qw {

Q_LOGGING_CATEGORY(lcSource, "quillwatch.source", QtWarningMsg)

} // namespace qw

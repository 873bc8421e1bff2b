/*
 * Defines the shelf's log category, silent below warnings by default.
 */
#include "shelf/ShelfLog.h"

namespace qw {

Q_LOGGING_CATEGORY(lcShelf, "quillwatch.shelf", QtWarningMsg)

} // namespace qw

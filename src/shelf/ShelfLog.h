#pragma once
// What an import of a reader's shelf left out and why, beyond what its summary says. Nothing
// of the backup's logins is ever read, so none can be written here.

#include <QLoggingCategory>

namespace qw {

Q_DECLARE_LOGGING_CATEGORY(lcShelf)

} // namespace qw

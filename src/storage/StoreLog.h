#pragma once
// Files the program could not write: the comparison store, the watch list, the tune.
// Warnings are on by default; QT_LOGGING_RULES="quillwatch.store.debug=true" adds the details.
// Nothing secret (passwords, tokens, cookies) is ever written here.

#include <QLoggingCategory>

namespace qw {

Q_DECLARE_LOGGING_CATEGORY(lcStore)

} // namespace qw

#pragma once
// Why no update notice came.
// Warnings are on by default; QT_LOGGING_RULES="quillwatch.update.debug=true" adds the details.
// Nothing secret (passwords, tokens, cookies) is ever written here.

#include <QLoggingCategory>

namespace qw {

Q_DECLARE_LOGGING_CATEGORY(lcUpdate)

} // namespace qw

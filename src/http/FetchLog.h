#pragma once
// What went wrong fetching a page, for a reader who wonders why a row stays empty.
// Warnings are on by default; QT_LOGGING_RULES="quillwatch.fetch.debug=true" adds the details.
// Nothing secret (passwords, tokens, cookies) is ever written here.

#include <QLoggingCategory>

namespace qw {

Q_DECLARE_LOGGING_CATEGORY(lcFetch)

} // namespace qw

#pragma once
// Why the window keeps its default look.
// Warnings are on by default; QT_LOGGING_RULES="quillwatch.skin.debug=true" adds the details.
// Nothing secret (passwords, tokens, cookies) is ever written here.

#include <QLoggingCategory>

namespace qw {

Q_DECLARE_LOGGING_CATEGORY(lcSkin)

} // namespace qw

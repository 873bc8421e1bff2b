#pragma once
// Why an alert stayed silent.
// Warnings are on by default; QT_LOGGING_RULES="quillwatch.sound.debug=true" adds the details.
// Nothing secret (passwords, tokens, cookies) is ever written here.

#include <QLoggingCategory>

namespace qw {

Q_DECLARE_LOGGING_CATEGORY(lcSound)

} // namespace qw

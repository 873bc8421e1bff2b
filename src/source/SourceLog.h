#pragma once
// Why a book source read nothing, or read slowly, for a reader who wonders why its row stays
// empty. Warnings are on by default. Nothing secret (an address's name or password, a token)
// is ever written here.

#include <QLoggingCategory>

namespace qw {

Q_DECLARE_LOGGING_CATEGORY(lcSource)

} // namespace qw

/*
 * Defines the lcSkin category; messages below warning are off by default.
 */
#include "app/SkinLog.h"

namespace qw {

Q_LOGGING_CATEGORY(lcSkin, "quillwatch.skin", QtWarningMsg)

} // namespace qw

/*
 * Defines the lcSound category; messages below warning are off by default.
 */
#include "app/SoundLog.h"

namespace qw {

Q_LOGGING_CATEGORY(lcSound, "quillwatch.sound", QtWarningMsg)

} // namespace qw

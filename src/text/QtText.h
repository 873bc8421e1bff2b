#pragma once
// The one bridge between the program's GBK texts and Qt's UTF-16 strings: the window, the
// script engine, the HTML reader and the standard folders all cross here.

#include "text/Text.h"

#include <QString>

namespace qw {

QString ToQString(TextView gbk);
/// Characters GBK lacks become "?".
Text FromQString(const QString& text);

} // namespace qw

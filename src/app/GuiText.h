#pragma once
// The program's GBK texts meet Qt's UTF-16 strings only at the GUI edge, here.

#include "text/Text.h"

#include <QString>

namespace qw {

QString ToQString(TextView gbk);
/// Characters GBK lacks become "?".
Text FromQString(const QString& text);

} // namespace qw

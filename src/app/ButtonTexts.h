#pragma once
// The texts of Qt's standard buttons (OK, Cancel, Yes, No, …) in Chinese, whatever the
// desktop's language and whether or not Qt's own translations are installed: the program
// speaks Chinese, and a box of its own must not say "Cancel" beside a dialog saying "取消".

class QCoreApplication;

namespace qw {

/// Installs the button texts into `application`; once, before any box is shown.
void InstallChineseButtonTexts(QCoreApplication& application);

} // namespace qw

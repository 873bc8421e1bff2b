#include "app/TimedMessageBox.h"

#include "prompt/Prompt.h"
#include "text/QtText.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <unistd.h>

namespace qw {
namespace {

constexpr long long kYearMs = 365LL * 24 * 60 * 60 * 1000;

QMessageBox::StandardButtons ButtonsFor(int style)
{
    switch (style) {
    case Prompt::kStyleOkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case Prompt::kStyleYesNo:
        return QMessageBox::Yes | QMessageBox::No;
    default:
        return QMessageBox::Ok;
    }
}

int ResultOf(int button)
{
    switch (button) {
    case QMessageBox::Ok:
        return Prompt::kOk;
    case QMessageBox::Cancel:
        return Prompt::kCancel;
    case QMessageBox::Yes:
        return Prompt::kYes;
    case QMessageBox::No:
        return Prompt::kNo;
    default:
        return Prompt::kTimedOut;
    }
}

} // namespace

int ShowTimedMessage(TextView text, int style, std::optional<Text> title, std::optional<QWidget*> owner, int timeoutMs)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return Prompt::kNotShown;
    QWidget* parent = owner ? *owner : FindProcessTopWindow(::getpid(), 1000);
    // 友情提醒
    const QString caption = title ? ToQString(*title) : QStringLiteral("友情提醒");
    QMessageBox box(QMessageBox::NoIcon, caption, ToQString(text), ButtonsFor(style), parent);
    // Titles, chapters and notes come from the network: shown as they are, never as markup or links.
    box.setTextFormat(Qt::PlainText);
    // The close box and Esc answer as the box's escape button does: Cancel, or the single OK.
    constexpr int kTimedOutCode = -2;
    QTimer closer;
    closer.setSingleShot(true);
    QObject::connect(&closer, &QTimer::timeout, &box, [&box] { box.done(kTimedOutCode); });
    closer.start(timeoutMs < 0 ? 0 : timeoutMs);
    const int button = box.exec();
    return button == kTimedOutCode ? Prompt::kTimedOut : ResultOf(button);
}

QWidget* FindProcessTopWindow(long long processId, long long waitLimitMs, bool visibleOnly)
{
    const long long limit = waitLimitMs < 0 ? kYearMs : waitLimitMs;
    QElapsedTimer clock;
    clock.start();
    // Only this process's windows are known here; another process has none to offer.
    const bool ownProcess = processId == static_cast<long long>(::getpid());
    // Handlers that run while events are handled may close windows; guarded pointers notice.
    QList<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets())
        windows.append(window);
    for (const QPointer<QWidget>& window : windows) {
        if (clock.elapsed() >= limit)
            return nullptr;
        if (!window)
            continue;
        if (visibleOnly && !window->isVisible())
            continue;
        if (ownProcess && window->isWindow() && !window->parentWidget() && !(window->windowType() == Qt::Popup))
            return window;
        QCoreApplication::processEvents();
    }
    return nullptr;
}

} // namespace qw

#pragma once
// The program's icon in the desktop's tray, where there is one (a StatusNotifierItem host on
// the session bus). Its tooltip counts the new chapters the reader has not confirmed yet;
// a click brings the window, and its menu shows the window, checks at once or ends the
// program. It learns of changes as a notifier of the watch.

#include "report/Notifier.h"

#include <QObject>

#include <functional>
#include <set>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace qw {

/// The setting "关闭时隐藏到托盘": the close box and Esc hide the window instead of ending the program.
bool HideToTrayOnClose();
void SetHideToTrayOnClose(bool hide);

class TrayIcon : public QObject, public Notifier
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> showWindow;
        std::function<void()> checkNow;
        std::function<void()> quit;
    };

    /// Whether the desktop has a tray now.
    static bool Available();

    TrayIcon(Actions actions, QObject* parent);
    ~TrayIcon() override;

    void ChangeFound(const FoundChapter& change) override;
    void ChangeConfirmed(const FoundChapter& change) override;

    QString ToolTip() const;
    QMenu& Menu() { return *m_menu; }

private:
    void ShowCount();

    Actions m_actions;
    QMenu* m_menu = nullptr;
    QSystemTrayIcon* m_icon = nullptr;
    std::set<Text> m_unconfirmed; // titles
};

} // namespace qw

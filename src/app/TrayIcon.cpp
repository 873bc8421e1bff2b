/*
 * Keeps a set of unconfirmed chapter titles and shows its size in the tray icon's tooltip.
 * ChangeFound and ChangeConfirmed alter the set and then refresh the tooltip through ShowCount,
 * while menu choices and clicks go straight to the callbacks given at construction. The
 * hide-on-close setting is kept in the program's settings, apart from any icon.
 */
#include "app/TrayIcon.h"

#include "app/DesktopNotifier.h"
#include "storage/ProgramSettings.h"
#include "text/CodePage.h"

#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace qw {
namespace {

Text HideSettingKey()
{
    return Utf8ToAnsi("关闭时隐藏到托盘");
}

/// The installed icon by name; a drawn one where the program runs from its build.
QIcon ProgramIcon()
{
    QPixmap drawn(32, 32);
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x2e, 0x6d, 0xa4));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
    painter.setPen(QPen(Qt::white, 3));
    painter.drawLine(QPointF(10, 23), QPointF(23, 9));
    painter.end();
    // The drawn pixmap is only the fallback, used when the icon theme has no icon under the
    // program's id.
    return QIcon::fromTheme(QString::fromLatin1(DesktopNotifier::kAppId), QIcon(drawn));
}

} // namespace

bool HideToTrayOnClose()
{
    // Only the exact text "1" turns hiding on; a missing setting reads as "0".
    return ReadProgramSetting(HideSettingKey(), "0") == "1";
}

void SetHideToTrayOnClose(bool hide)
{
    WriteProgramSetting(HideSettingKey(), hide ? "1" : "0");
}

bool TrayIcon::Available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

TrayIcon::TrayIcon(Actions actions, QObject* parent) : QObject(parent), m_actions(std::move(actions))
{
    // A QMenu takes only a widget as parent and this object is not one, so the destructor must
    // delete the menu itself. All three callbacks must be set, as they are called without a test.
    m_menu = new QMenu;
    connect(m_menu->addAction(QStringLiteral("显示窗口")), &QAction::triggered, this,
            [this] { m_actions.showWindow(); });
    connect(m_menu->addAction(QStringLiteral("立即检查")), &QAction::triggered, this, [this] { m_actions.checkNow(); });
    m_menu->addSeparator();
    connect(m_menu->addAction(QStringLiteral("退出")), &QAction::triggered, this, [this] { m_actions.quit(); });
    m_icon = new QSystemTrayIcon(ProgramIcon(), this);
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons are passed over, so a right click opens the context menu without also
        // bringing up the window.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            m_actions.showWindow();
    });
    ShowCount();
    m_icon->show();
}

TrayIcon::~TrayIcon()
{
    // The icon does not own its context menu but still refers to it, so it goes first. Deleting it
    // here also takes it off this object's list of children, so QObject does not delete it again.
    delete m_icon; // before its menu
    delete m_menu;
}

void TrayIcon::ChangeFound(const FoundChapter& change)
{
    // Titles are the key, so a title found twice counts once, and one confirmation removes it; two
    // books with the same title would share one entry.
    m_unconfirmed.insert(change.title);
    ShowCount();
}

void TrayIcon::ChangeConfirmed(const FoundChapter& change)
{
    m_unconfirmed.erase(change.title);
    ShowCount();
}

QString TrayIcon::ToolTip() const
{
    if (m_unconfirmed.empty())
        return QStringLiteral("Quillwatch：没有未确认的新章节");
    return QStringLiteral("Quillwatch：%1 个新章节未确认").arg(m_unconfirmed.size());
}

void TrayIcon::ShowCount()
{
    m_icon->setToolTip(ToolTip());
}

} // namespace qw

#include "app/MainWindow.h"

#include "app/AddAddressDialog.h"
#include "app/Autostart.h"
#include "app/BookListView.h"
#include "app/CheckTimer.h"
#include "app/DesktopNotifier.h"
#include "app/DesktopUpdateUi.h"
#include "app/OpenWithShell.h"
#include "app/SystemWatch.h"
#include "app/WindowPrompt.h"
#include "storage/DirectoryTree.h"
#include "storage/ProgramPaths.h"
#include "text/QtText.h"
#include "update/UpdateNotice.h"
#include "watch/BookCheck.h"
#include "watch/ChangeWatch.h"
#include "watch/FetchEngine.h"
#include "watch/WatchList.h"
#include "watch/WatchSettings.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QUrl>

namespace qw {
MainWindow::MainWindow(ShellOpener& opener, TunePlayer& player, Prompt* prompt, UpdateUi* updateUi, Notifier* notifier)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_opener(opener)
{
    setWindowTitle(QStringLiteral("Quillwatch"));
    setFixedSize(kOuterWidth, kOuterHeight);

    m_bookList = new BookListView(this);
    m_bookList->setGeometry(5, 8, 507, 272);
    connect(m_bookList, &BookListView::RightButtonPressed, this, &MainWindow::OnBookListRightClick);
    connect(m_bookList, &BookListView::MenuKeyPressed, this, &MainWindow::ShowSettingsMenu);
    // A double click, or Enter on the selected row.
    connect(m_bookList, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { OpenBookOfRow(m_bookList->indexOfTopLevelItem(item)); });

    m_checkTimer = new CheckTimer(this);
    if (!prompt) {
        m_ownPrompt = std::make_unique<WindowPrompt>(*this);
        prompt = m_ownPrompt.get();
    }
    m_changeWatch = std::make_unique<ChangeWatch>(*m_bookList, *m_checkTimer, *prompt, player);
    m_changeWatch->SetNotifier(notifier ? notifier : new DesktopNotifier(*this));
    if (!updateUi) {
        m_ownUpdateUi = std::make_unique<DesktopUpdateUi>();
        updateUi = m_ownUpdateUi.get();
    }
    m_updateUi = updateUi;
    m_plainMessage = [](TextView text, TextView title) {
        QMessageBox box(QMessageBox::Information, ToQString(title), ToQString(text), QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    connect(m_checkTimer, &CheckTimer::Tick, this, [this] { m_changeWatch->OnCheckTimer(); });

    // Never shown on a menu bar; it only serves as the list's popup.
    m_settingsMenu = new QMenu(QStringLiteral("设置"), this);
    m_addBookItem = m_settingsMenu->addAction(QStringLiteral("添加小说"));
    connect(m_addBookItem, &QAction::triggered, this, &MainWindow::OnAddBookSelected);
    m_addAddressItem = m_settingsMenu->addAction(QStringLiteral("添加网址…"));
    connect(m_addAddressItem, &QAction::triggered, this, [this] { OpenAddAddress(); });
    setAcceptDrops(true);
    m_checkNowItem = m_settingsMenu->addAction(QStringLiteral("立即检查"));
    connect(m_checkNowItem, &QAction::triggered, this, [this] {
        if (m_fetchEngine)
            m_fetchEngine->CheckNow();
    });
    m_openBookItem = m_settingsMenu->addAction(QStringLiteral("打开书页"));
    connect(m_openBookItem, &QAction::triggered, this,
            [this] { OpenBookOfRow(m_bookList->indexOfTopLevelItem(m_bookList->currentItem())); });
    m_settingsMenu->addSeparator();
    m_autostartItem = m_settingsMenu->addAction(QStringLiteral("开机启动"));
    m_autostartItem->setCheckable(true);
    connect(m_autostartItem, &QAction::triggered, this, [this](bool enabled) {
        SetAutostart(enabled, QCoreApplication::applicationFilePath().toStdString());
        m_autostartItem->setChecked(AutostartEnabled());
    });
    // What the items show is looked up as the menu opens: the entry may have been removed
    // by hand, and the selection moves.
    connect(m_settingsMenu, &QMenu::aboutToShow, this, [this] {
        m_autostartItem->setChecked(AutostartEnabled());
        m_openBookItem->setEnabled(m_bookList->currentItem() != nullptr);
    });

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

MainWindow::~MainWindow()
{
    // Before the list the engine writes into goes away.
    m_fetchEngine.reset();
}

bool MainWindow::OnMainWindowCreated()
{
    if (!ApplySkin(std::nullopt, 9, m_plainMessage))
        return false;
    ShowUpdateNotice("Quillnote", "0.1", *m_updateUi);
    MakeDirectoryTree(DataFolder());
    m_fetchEngine =
        std::make_unique<FetchEngine>(*m_bookList, FetchEngineOptions{.requestsPerHost = RequestsPerHost()});
    m_fetchEngine->SetBooks(ReadWatchList());
    m_fetchEngine->FollowWatchList();
    m_checkTimer->SetPeriod(ChangeWatch::CheckPeriodMs());
    m_fetchEngine->SetRecheckPeriod(RecheckPeriodMs());
    new SystemWatch(
        [this] {
            if (m_fetchEngine)
                m_fetchEngine->Resumed();
        },
        [this] {
            if (m_fetchEngine)
                m_fetchEngine->NetworkReturned();
        },
        this);
    return true;
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Centred when it first appears only: a restore or a later show keeps where the reader put it.
    const bool centre = !m_shownBefore;
    m_shownBefore = true;
    FitOuterSize(centre);
    // A window manager reports its frame a moment after mapping the window.
    QTimer::singleShot(0, this, [this, centre] { FitOuterSize(centre); });
}

void MainWindow::FitOuterSize(bool centre)
{
    const QSize frame = frameGeometry().size() - geometry().size();
    setFixedSize(kOuterWidth - frame.width(), kOuterHeight - frame.height());
    if (const QScreen* display = screen(); display && centre) {
        const QRect area = display->geometry();
        move(area.x() + (area.width() - kOuterWidth) / 2, area.y() + (area.height() - kOuterHeight) / 2);
    }
}

void MainWindow::OnBookListRightClick()
{
    ShowSettingsMenu(QCursor::pos() + QPoint(3, 3));
}

void MainWindow::ShowSettingsMenu(QPoint where)
{
    m_settingsMenu->exec(where);
}

void MainWindow::OpenBookOfRow(int row)
{
    if (!m_fetchEngine || row < 0)
        return;
    const QString address = ToQString(m_fetchEngine->AddressOfRow(row)).trimmed();
    const QUrl url(address, QUrl::StrictMode);
    // Only web pages: a line of the list is the reader's text, and a file: or javascript:
    // address must never reach the desktop's opener.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;
    m_opener.OpenAddress(address.toStdString());
}

void MainWindow::OnAddBookSelected()
{
    OpenWithShell(WatchListFile(), "", 0, m_opener);
}

void MainWindow::OpenAddAddress(const QString& address)
{
    auto* dialog = new AddAddressDialog(this, address);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

QString MainWindow::AddressIn(const QMimeData& mime)
{
    if (mime.hasUrls()) {
        for (const QUrl& url : mime.urls()) {
            if (const QString address = AddAddressDialog::HttpAddressIn(url.toString()); !address.isEmpty())
                return address;
        }
        return {};
    }
    return mime.hasText() ? AddAddressDialog::HttpAddressIn(mime.text()) : QString();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData() && !AddressIn(*event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QString address = event->mimeData() ? AddressIn(*event->mimeData()) : QString();
    if (address.isEmpty())
        return;
    event->acceptProposedAction();
    OpenAddAddress(address);
}

} // namespace qw

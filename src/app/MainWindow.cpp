/*
 * Builds the fixed-size main window and joins the book list, the change watch, the fetch engine,
 * the popup menu and the tray icon. The constructor only wires them; OnMainWindowCreated() makes
 * the engine and starts the timer, so handlers that may run without an engine test m_fetchEngine
 * first. The engine works on the rows of the list, and each timer tick makes the change watch look
 * at them. Menu items, double clicks and drops lead to the same few methods, which change the
 * reader's files and then let the engine catch up.
 */
#include "app/MainWindow.h"

#include "ProgramInfo.h"
#include "app/AddAddressDialog.h"
#include "app/Autostart.h"
#include "app/BookListView.h"
#include "app/CheckTimer.h"
#include "app/DesktopNotifier.h"
#include "app/DesktopUpdateUi.h"
#include "app/HistoryWindow.h"
#include "app/OpenWithShell.h"
#include "app/ProcessSetup.h"
#include "app/SystemWatch.h"
#include "app/TrayIcon.h"
#include "app/WindowPrompt.h"
#include "http/TransferHooks.h"
#include "read/BookSourceFile.h"
#include "report/UpdateCommand.h"
#include "report/UpdateRecord.h"
#include "shelf/ShelfFile.h"
#include "shelf/ShelfImport.h"
#include "shelf/ShelfImportJob.h"
#include "storage/DirectoryTree.h"
#include "storage/LocalFileSystem.h"
#include "storage/ProgramConfig.h"
#include "storage/ProgramPaths.h"
#include "text/QtText.h"
#include "text/WebAddress.h"
#include "update/UpdateNotice.h"
#include "watch/BookCheck.h"
#include "watch/BookSettings.h"
#include "watch/ChangeWatch.h"
#include "watch/FetchEngine.h"
#include "watch/WatchList.h"
#include "watch/WatchSettings.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QUrl>

namespace qw {
// The order of the set-up calls matters: SetUpWatch() needs the list, and FollowTray() needs the
// change watch and, for its callbacks, the menu's items. A null prompt, updateUi or notifier is
// replaced by the desktop's own, while one passed in stays the caller's and must outlive its use
// here.
MainWindow::MainWindow(ShellOpener& opener, TunePlayer& player, Prompt* prompt, UpdateUi* updateUi, Notifier* notifier)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_opener(opener)
{
    setWindowTitle(QString::fromLatin1(kProgramName));
    setFixedSize(kOuterWidth, kOuterHeight);

    m_bookList = new BookListView(this);
    m_bookList->setGeometry(5, 8, 507, 272);
    connect(m_bookList, &BookListView::RightButtonPressed, this, &MainWindow::OnBookListRightClick);
    connect(m_bookList, &BookListView::MenuKeyPressed, this, &MainWindow::ShowSettingsMenu);
    // A double click, or Enter on the selected row.
    connect(m_bookList, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { OpenBookOfRow(m_bookList->indexOfTopLevelItem(item)); });

    SetUpWatch(player, prompt, updateUi, notifier);
    BuildSettingsMenu();
    setAcceptDrops(true);
    FollowTray();

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

// The comparison of the rows with the confirmed chapters, what it tells, and its record.
void MainWindow::SetUpWatch(TunePlayer& player, Prompt* prompt, UpdateUi* updateUi, Notifier* notifier)
{
    // The timer and the prompt come first because the change watch is built on references to them.
    m_checkTimer = new CheckTimer(this);
    if (!prompt) {
        m_ownPrompt = std::make_unique<WindowPrompt>(*this);
        prompt = m_ownPrompt.get();
    }
    m_changeWatch = std::make_unique<ChangeWatch>(*m_bookList, *m_checkTimer, *prompt, player);
    // The default notifier makes itself a child of this window, so it needs no owner here; one
    // passed in is not taken over.
    m_changeWatch->AddNotifier(notifier ? notifier : new DesktopNotifier(*this));
    m_updateCommand = std::make_unique<UpdateCommand>();
    m_updateRecord = std::make_unique<UpdateRecord>(m_updateCommand.get());
    // An open history window is read again whenever the record reports a change; before the first
    // ShowHistory() there is none to refresh.
    m_updateRecord->SetHistoryChanged([this] {
        if (m_historyWindow)
            m_historyWindow->Reload();
    });
    m_changeWatch->AddNotifier(m_updateRecord.get());
    m_changeWatch->AddNotifier(m_bookList);
    // The address is looked up at the time of the call, because the engine is made only later, in
    // OnMainWindowCreated(). Until then, and after the engine is gone, the answer is an empty
    // text.
    m_changeWatch->SetAddressOfRow(
        [this](int row) { return m_fetchEngine ? m_fetchEngine->AddressOfRow(row) : Text(); });
    if (!updateUi) {
        m_ownUpdateUi = std::make_unique<DesktopUpdateUi>();
        updateUi = m_ownUpdateUi.get();
    }
    m_updateUi = updateUi;
    // exec() returns only when the reader closes the box, so whoever calls this waits for the
    // reader.
    m_plainMessage = [](TextView text, TextView title) {
        QMessageBox box(QMessageBox::Information, ToQString(title), ToQString(text), QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    connect(m_checkTimer, &CheckTimer::Tick, this, [this] { m_changeWatch->OnCheckTimer(); });
}

// The list's popup menu and what its items do.
void MainWindow::BuildSettingsMenu()
{
    // Never shown on a menu bar; it only serves as the list's popup.
    m_settingsMenu = new QMenu(QStringLiteral("设置"), this);
    m_addBookItem = m_settingsMenu->addAction(QStringLiteral("添加小说"));
    connect(m_addBookItem, &QAction::triggered, this, &MainWindow::OnAddBookSelected);
    m_addAddressItem = m_settingsMenu->addAction(QStringLiteral("添加网址…"));
    connect(m_addAddressItem, &QAction::triggered, this, [this] { OpenAddAddress(); });
    m_importSourcesItem = m_settingsMenu->addAction(QStringLiteral("导入书源…"));
    connect(m_importSourcesItem, &QAction::triggered, this, [this] {
        auto* picker = new QFileDialog(this, QStringLiteral("导入书源"), QDir::homePath(),
                                       QStringLiteral("书源 (*.json *.txt);;所有文件 (*)"));
        // The picker is opened without blocking, so no code here holds it after open(); it has to
        // delete itself once it closes.
        picker->setAttribute(Qt::WA_DeleteOnClose);
        picker->setFileMode(QFileDialog::ExistingFile);
        connect(picker, &QFileDialog::fileSelected, this, [this](const QString& file) { ImportBookSourcesFrom(file); });
        picker->open();
    });
    m_importShelfItem = m_settingsMenu->addAction(QStringLiteral("导入书架…"));
    connect(m_importShelfItem, &QAction::triggered, this, [this] {
        auto* picker = new QFileDialog(this, QStringLiteral("导入书架"), QDir::homePath(),
                                       QStringLiteral("书架备份 (*.zip *.json);;所有文件 (*)"));
        picker->setAttribute(Qt::WA_DeleteOnClose);
        picker->setFileMode(QFileDialog::ExistingFile);
        connect(picker, &QFileDialog::fileSelected, this, [this](const QString& file) { ImportShelfFrom(file); });
        picker->open();
    });
    m_checkNowItem = m_settingsMenu->addAction(QStringLiteral("立即检查"));
    connect(m_checkNowItem, &QAction::triggered, this, [this] {
        if (m_fetchEngine)
            m_fetchEngine->CheckNow();
    });
    m_openBookItem = m_settingsMenu->addAction(QStringLiteral("打开书页"));
    connect(m_openBookItem, &QAction::triggered, this,
            [this] { OpenBookOfRow(m_bookList->indexOfTopLevelItem(m_bookList->currentItem())); });
    m_removeBookItem = m_settingsMenu->addAction(QStringLiteral("删除本书"));
    connect(m_removeBookItem, &QAction::triggered, this,
            [this] { RemoveBookOfRow(m_bookList->indexOfTopLevelItem(m_bookList->currentItem())); });
    m_pauseBookItem = m_settingsMenu->addAction(QStringLiteral("暂停追更"));
    connect(m_pauseBookItem, &QAction::triggered, this,
            [this] { TogglePauseOfRow(m_bookList->indexOfTopLevelItem(m_bookList->currentItem())); });
    m_historyItem = m_settingsMenu->addAction(QStringLiteral("更新记录"));
    connect(m_historyItem, &QAction::triggered, this, [this] { ShowHistory(); });
    m_settingsMenu->addSeparator();
    m_autostartItem = m_settingsMenu->addAction(QStringLiteral("开机启动"));
    m_autostartItem->setCheckable(true);
    // The tick is set from what is stored after the attempt, not from the click, so an entry that
    // could not be written shows as off again. setChecked() does not emit triggered, so this
    // cannot call itself.
    connect(m_autostartItem, &QAction::triggered, this, [this](bool enabled) {
        SetAutostart(enabled, QCoreApplication::applicationFilePath().toStdString());
        m_autostartItem->setChecked(AutostartEnabled());
    });
    m_hideToTrayItem = m_settingsMenu->addAction(QStringLiteral("关闭时隐藏到托盘"));
    m_hideToTrayItem->setCheckable(true);
    connect(m_hideToTrayItem, &QAction::triggered, this, [this](bool hide) {
        SetHideToTrayOnClose(hide);
        m_hideToTrayItem->setChecked(HideToTrayOnClose());
    });
    // What the items show is looked up as the menu opens: the entry may have been removed
    // by hand, the selection moves, and a tray may have come or gone.
    connect(m_settingsMenu, &QMenu::aboutToShow, this, [this] {
        m_autostartItem->setChecked(AutostartEnabled());
        m_openBookItem->setEnabled(m_bookList->currentItem() != nullptr);
        m_removeBookItem->setEnabled(m_bookList->currentItem() != nullptr);
        // With no current item the index is -1, and the pause item is greyed.
        const int row = m_bookList->indexOfTopLevelItem(m_bookList->currentItem());
        m_pauseBookItem->setEnabled(row >= 0 && m_fetchEngine);
        m_pauseBookItem->setText(m_fetchEngine && m_fetchEngine->PausedOfRow(row) ? QStringLiteral("恢复追更")
                                                                                  : QStringLiteral("暂停追更"));
        // The tray is looked for before the next line uses m_tray, so a tray that appeared since
        // the start enables the item at this very opening.
        FollowTray();
        m_hideToTrayItem->setEnabled(m_tray != nullptr);
        m_hideToTrayItem->setChecked(HideToTrayOnClose());
    });
}

MainWindow::~MainWindow()
{
    // An import ends at its next step; what it wrote by then stays whole.
    m_shelfImport.reset();
    // Before the list the engine writes into goes away.
    m_fetchEngine.reset();
    // Clears the kept state for the window that is going away, in case it is destroyed while
    // hidden in the tray.
    KeepInTray(false);
}

void MainWindow::FollowTray()
{
    // At most one icon is made. With no tray available the call does nothing and can be repeated,
    // which the menu does each time it opens.
    if (m_tray || !TrayIcon::Available())
        return;
    // The tray's check goes through the menu item, so both take the same path, including its test
    // for a missing engine.
    m_tray = new TrayIcon({.showWindow = [this] { BringForward(); },
                           .checkNow = [this] { m_checkNowItem->trigger(); },
                           .quit = [this] { Quit(); }},
                          this);
    m_changeWatch->AddNotifier(m_tray);
}

// Going into the tray and leaving it both pass through here, so that the member and the state set
// by SetKeptInTray() do not drift apart.
void MainWindow::KeepInTray(bool kept)
{
    m_keptInTray = kept;
    SetKeptInTray(kept);
}

void MainWindow::BringForward()
{
    // The kept state ends before the window is shown, so nothing that runs during the showing
    // still finds the window counted as hidden.
    KeepInTray(false);
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::Quit()
{
    // Set before close(), because closeEvent() runs inside that call and would otherwise only hide
    // the window into the tray again.
    m_quitting = true;
    KeepInTray(false);
    // close() returns false when the close event was refused; the program then goes on running.
    if (!close())
        return;
    // A window already hidden in the tray announces no last window closing.
    SetTransfersAborted(true);
    QCoreApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Hiding needs an icon as well as the setting: without m_tray the reader would have no way
    // back to the window, so it closes normally.
    if (!m_quitting && m_tray && HideToTrayOnClose()) {
        // Stays running in the tray; "退出" there ends it.
        KeepInTray(true);
        hide();
        // An ignored event tells Qt that the window was not closed, so this does not count as the
        // last window closing.
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

HistoryWindow& MainWindow::ShowHistory()
{
    // The window is made once and kept. Its constructor already reads the history, so only later
    // calls have to reload it.
    if (!m_historyWindow)
        m_historyWindow = new HistoryWindow(m_opener, this);
    else
        m_historyWindow->Reload();
    m_historyWindow->show();
    m_historyWindow->raise();
    m_historyWindow->activateWindow();
    return *m_historyWindow;
}

bool MainWindow::OnMainWindowCreated()
{
    // When the skin cannot be applied, nothing after this line has been started: no engine, no
    // timer, no system watch.
    if (!ApplySkin(std::nullopt, 9, m_plainMessage))
        return false;
    ShowUpdateNotice("Quillnote", kProgramVersion, *m_updateUi);
    MakeDirectoryTree(DataFolder());
    m_fetchEngine = std::make_unique<FetchEngine>(
        *m_bookList, FetchEngineOptions{.requestsPerHost = RequestsPerHost(),
                                        .firstPause = ScaledLimit(std::chrono::seconds(15)),
                                        .smartSchedule = SmartSchedule()});
    // The engine gets the current list before it begins to follow changes to it, and both timers
    // are set only when the books are in place.
    m_fetchEngine->SetBooks(ReadWatchList());
    m_fetchEngine->FollowWatchList();
    m_checkTimer->SetPeriod(ChangeWatch::CheckPeriodMs());
    m_fetchEngine->SetRecheckPeriod(RecheckPeriodMs());
    // The watch is a child of this window, and children are deleted after the destructor's body
    // has reset the engine. A callback can therefore still come without an engine, hence the test
    // in each of the three.
    new SystemWatch({.resumed =
                         [this] {
                             if (m_fetchEngine)
                                 m_fetchEngine->Resumed();
                         },
                     .networkReturned =
                         [this] {
                             if (m_fetchEngine)
                                 m_fetchEngine->NetworkReturned();
                         },
                     .networkLost =
                         [this] {
                             if (m_fetchEngine)
                                 m_fetchEngine->NetworkLost();
                         }},
                    this);
    return true;
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Centred when it first appears only: a restore or a later show keeps where the reader put it.
    const bool centre = !m_shownBefore;
    // The choice is kept in `centre` before the flag changes, so the delayed second call centres
    // as well on the first showing.
    m_shownBefore = true;
    // This first call may still see a frame of size zero; the delayed one then corrects both size
    // and position.
    FitOuterSize(centre);
    // A window manager reports its frame a moment after mapping the window.
    QTimer::singleShot(0, this, [this, centre] { FitOuterSize(centre); });
}

void MainWindow::FitOuterSize(bool centre)
{
    // The fixed size of a widget excludes its frame, so the frame is taken off the outer size.
    // With a frame adding 2 by 30 pixels, the inside becomes kOuterWidth - 2 by kOuterHeight - 30.
    const QSize frame = frameGeometry().size() - geometry().size();
    setFixedSize(kOuterWidth - frame.width(), kOuterHeight - frame.height());
    if (const QScreen* display = screen(); display && centre) {
        const QRect area = display->geometry();
        // The screen's own origin is added so that the window stays on its screen. On a 1920 wide
        // screen starting at x = 1920, a window 520 wide would go to 1920 + (1920 - 520) / 2 =
        // 2620.
        move(area.x() + (area.width() - kOuterWidth) / 2, area.y() + (area.height() - kOuterHeight) / 2);
    }
}

void MainWindow::OnBookListRightClick()
{
    // The menu's corner lies a little right of and below the pointer, so where the screen has room
    // no item is under the pointer as the menu opens.
    ShowSettingsMenu(QCursor::pos() + QPoint(3, 3));
}

void MainWindow::ShowSettingsMenu(QPoint where)
{
    // exec() runs its own event loop until the menu closes, so timers and fetches go on and the
    // rows may change while it is open.
    m_settingsMenu->exec(where);
}

void MainWindow::OpenBookOfRow(int row)
{
    // A negative row means that no item was current or that the item is no longer in the list.
    if (!m_fetchEngine || row < 0)
        return;
    // Only web pages reach the desktop's opener.
    const QString address = WebPageAddress(ToQString(m_fetchEngine->AddressOfRow(row)));
    if (!address.isEmpty())
        m_opener.OpenAddress(address.toStdString());
}

void MainWindow::RemoveBookOfRow(int row)
{
    if (!m_fetchEngine || row < 0)
        return;
    // Title and address are copied now and captured by value. The box does not block, so by the
    // time of the answer the same row number may belong to another book.
    const Text title = m_fetchEngine->TitleOfRow(row);
    const Text address = m_fetchEngine->AddressOfRow(row);
    auto* ask = new QMessageBox(QMessageBox::Question, QStringLiteral("删除本书"),
                                QStringLiteral("从小说配置中删除“") + ToQString(title) + QStringLiteral("”？"),
                                QMessageBox::Yes | QMessageBox::No, this);
    ask->setTextFormat(Qt::PlainText); // the title is the reader's text, never markup
    // A hasty Enter keeps the book.
    ask->setDefaultButton(QMessageBox::No);
    ask->setAttribute(Qt::WA_DeleteOnClose);
    connect(ask, &QMessageBox::finished, this, [this, title, address](int answer) {
        if (answer != QMessageBox::Yes)
            return;
        const RemoveBookResult result = RemoveFromWatchList(title, address);
        // The settings are erased only after the line is really gone, so a failed removal leaves
        // the book with its settings.
        if (result == RemoveBookResult::Removed) // the book's settings go with its line
            ChangeBookSettings([&](BookSettings& settings) { settings.erase(address); });
        if (result == RemoveBookResult::Removed || result == RemoveBookResult::NotListed)
            return; // the row goes, or went, as the engine follows the list
        // Only the two failures get here; each says that the list was left as it was.
        auto* told = new QMessageBox(QMessageBox::Warning, QStringLiteral("删除本书"),
                                     result == RemoveBookResult::ListNotText
                                         ? QStringLiteral("小说配置不是可读的文本，没有改动它。")
                                         : QStringLiteral("无法写入小说配置，本书没有删除。"),
                                     QMessageBox::Ok, this);
        told->setAttribute(Qt::WA_DeleteOnClose);
        told->open();
    });
    ask->open();
}

void MainWindow::TogglePauseOfRow(int row)
{
    if (!m_fetchEngine || row < 0)
        return;
    const Text address = m_fetchEngine->AddressOfRow(row);
    // The new state is the opposite of what the engine holds: a paused book gives pause = false
    // and is resumed.
    const bool pause = !m_fetchEngine->PausedOfRow(row);
    // The file is written first and the engine told afterwards, so after a failed write the two
    // still agree. operator[] adds an entry for a book that had no settings yet.
    if (!ChangeBookSettings([&](BookSettings& settings) { settings[address].paused = pause; })) {
        auto* told =
            new QMessageBox(QMessageBox::Warning, pause ? QStringLiteral("暂停追更") : QStringLiteral("恢复追更"),
                            QStringLiteral("无法写入书籍设置.json，本书没有改动。"), QMessageBox::Ok, this);
        told->setAttribute(Qt::WA_DeleteOnClose);
        told->open();
        return;
    }
    m_fetchEngine->BookSettingsChanged();
}

bool MainWindow::ImportShelfFrom(const QString& file)
{
    // One import at a time: a second request is refused with false and leaves the running one and
    // its box untouched.
    if (ShelfImportRunning())
        return false;
    // One box serves every import, first for the progress and then for the result. It must exist
    // before the job starts, because the job's callbacks use m_shelfBox without a test.
    if (!m_shelfBox) {
        m_shelfBox =
            new QMessageBox(QMessageBox::Information, QStringLiteral("导入书架"), QString(), QMessageBox::Ok, this);
        m_shelfBox->setTextFormat(Qt::PlainText); // names and reasons come from the file: never markup
        m_shelfBox->setWindowModality(Qt::NonModal);
    }
    m_shelfBox->setIcon(QMessageBox::Information);
    m_shelfBox->setText(QStringLiteral("正在导入书架…"));
    m_shelfBox->show();
    // The finished job is destroyed before the next is built; assignment alone would build the new
    // one while the old still existed.
    m_shelfImport.reset();
    // encodeName() turns the path into the bytes the file system uses, which a name outside ASCII
    // needs.
    m_shelfImport = std::make_unique<ShelfImportJob>(
        QFile::encodeName(file).toStdString(),
        ShelfImportJob::Callbacks{.progress =
                                      [this](int done, int total) {
                                          m_shelfBox->setText(
                                              QStringLiteral("正在导入书架… %1 / %2 本").arg(done).arg(total));
                                      },
                                  .done = [this](const ShelfImport& result) { OnShelfImported(result); }});
    return true;
}

bool MainWindow::ShelfImportRunning() const
{
    return m_shelfImport && m_shelfImport->Running();
}

void MainWindow::OnShelfImported(const ShelfImport& result)
{
    m_shelfBox->setIcon(result.NothingImported() ? QMessageBox::Warning : QMessageBox::Information);
    m_shelfBox->setText(QString::fromStdString(ShelfImportSummary(result)));
    // The reader may have closed the box during the import, which only hides it; showing it again
    // makes sure the result is seen.
    m_shelfBox->show();
    // The rows take the new lines as the engine follows the list, and their settings with them.
    if (m_fetchEngine)
        m_fetchEngine->BookSettingsChanged();
}

// Returns the first dropped file that counts as a shelf, or an empty string. Any .zip counts by
// its name, and so does bookshelf.json in any letter case; another .json has to look like a shelf
// inside.
QString MainWindow::ShelfFileIn(const QMimeData& mime)
{
    for (const QUrl& url : mime.urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (path.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
            return path;
        if (!path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive))
            continue;
        if (QFileInfo(path).fileName().compare(QStringLiteral("bookshelf.json"), Qt::CaseInsensitive) == 0)
            return path;
        // What the file holds tells a shelf from a source file: both are JSON arrays.
        QFile opened(path);
        // At most the first 64 KiB (65536 bytes) are read, so a huge file does not hold up the
        // drag. A file that cannot be opened is passed over, and the next one is tried.
        if (opened.open(QIODevice::ReadOnly) && LooksLikeShelf(opened.read(64 * 1024).toStdString()))
            return path;
    }
    return {};
}

void MainWindow::OnAddBookSelected()
{
    OpenWithShell(WatchListFile(), "", 0, m_opener);
}

void MainWindow::OpenAddAddress(const QString& address)
{
    // The dialog opens with the given address and deletes itself on closing, so no pointer to it
    // is kept.
    auto* dialog = new AddAddressDialog(this, address);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

QString MainWindow::AddressIn(const QMimeData& mime)
{
    // When the drop carries URLs, its plain text is not consulted even if none of them is a web
    // address. Otherwise the text that accompanies a dragged file could be taken for an address.
    if (mime.hasUrls()) {
        for (const QUrl& url : mime.urls()) {
            if (const QString address = AddAddressDialog::HttpAddressIn(url.toString()); !address.isEmpty())
                return address;
        }
        return {};
    }
    return mime.hasText() ? AddAddressDialog::HttpAddressIn(mime.text()) : QString();
}

QString MainWindow::ImportBookSourcesFrom(const QString& file)
{
    const SourceImport result = ImportBookSources(LocalFiles(), QFile::encodeName(file).toStdString());
    const QString text = QString::fromStdString(ImportSummary(result));
    // The box reports the outcome without blocking, and the same text goes back to the caller. An
    // error makes it a warning.
    auto* box = new QMessageBox(result.error.empty() ? QMessageBox::Information : QMessageBox::Warning,
                                QStringLiteral("导入书源"), text, QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText); // names and reasons come from the file: never markup
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return text;
}

// Goes by the file name alone, so a shelf saved as .json matches here too; callers that must tell
// them apart ask ShelfFileIn() first.
QString MainWindow::SourceFileIn(const QMimeData& mime)
{
    for (const QUrl& url : mime.urls()) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        if (path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive) ||
            path.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
            return path;
    }
    return {};
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers a drop only if the drag was accepted on entering, so this must accept whatever
    // dropEvent() can handle. The shelf test comes last because it may have to read a file.
    if (event->mimeData() && (!AddressIn(*event->mimeData()).isEmpty() || !SourceFileIn(*event->mimeData()).isEmpty() ||
                              !ShelfFileIn(*event->mimeData()).isEmpty()))
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    // Shelf before sources: a dropped shelf.json would also satisfy SourceFileIn() and be imported
    // as book sources. Only one thing is taken from a drop, even if it holds several files.
    if (const QString file = event->mimeData() ? ShelfFileIn(*event->mimeData()) : QString(); !file.isEmpty()) {
        event->acceptProposedAction();
        ImportShelfFrom(file);
        return;
    }
    if (const QString file = event->mimeData() ? SourceFileIn(*event->mimeData()) : QString(); !file.isEmpty()) {
        event->acceptProposedAction();
        ImportBookSourcesFrom(file);
        return;
    }
    // An address is looked for last and only fills in the dialog; the reader still decides there.
    const QString address = event->mimeData() ? AddressIn(*event->mimeData()) : QString();
    if (address.isEmpty())
        return;
    event->acceptProposedAction();
    OpenAddAddress(address);
}

} // namespace qw

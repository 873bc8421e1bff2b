/*
 * Checks the main window on its own: its frame and place, the book list, the popup menu, the
 * startup sequence and the entry for starting at login. Every test gets a new window over an empty
 * temporary home, with an opener and a player that record instead of acting. The window does
 * nothing with the watch list until OnMainWindowCreated is called, so tests that need rows either
 * append them or write the list file first and then make that call. Menus hold up the code that
 * opens them, so those tests queue a timer beforehand to look from inside.
 */
#include "app/MainWindow.h"

#include "FileBytes.h"
#include "RecordingOpener.h"
#include "SilentPlayer.h"
#include "TempHome.h"
#include "app/Autostart.h"
#include "app/BookListView.h"
#include "app/ButtonTexts.h"
#include "app/CheckTimer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace qw {
namespace {

// The order of the members matters: home comes first, so that paths resolve inside it, and window
// last, so that it is destroyed before the opener and player it was given.
class MainWindowTest : public testing::Test
{
protected:
    test::TempHome home;
    test::RecordingOpener opener;
    test::SilentPlayer player;
    MainWindow window{opener, player};
};

TEST_F(MainWindowTest, TitleSizeAndFrame)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quillwatch"));
    EXPECT_EQ(window.frameGeometry().size(), QSize(525, 317));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "fixed size";
    const QRect screen = window.screen()->geometry();
    // Centred on its screen, with halves dropped: on a screen of 800 by 800 the corner is at (800
    // - 525) / 2 = 137 and (800 - 317) / 2 = 241. The screen's own corner is added for a screen
    // that does not start at 0, 0.
    EXPECT_EQ(window.frameGeometry().topLeft(),
              QPoint((screen.width() - 525) / 2, (screen.height() - 317) / 2) + screen.topLeft());
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
}

TEST_F(MainWindowTest, StaysWhereTheReaderPutIt)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Gives the window's first placement time to finish; a late one would undo the move below.
    QTest::qWait(20);
    // An offset from the centred place, so a window that centres itself again on a later show
    // cannot pass by chance.
    const QPoint placed = window.pos() + QPoint(37, 23);
    window.move(placed);
    QTest::qWait(20);
    ASSERT_EQ(window.pos(), placed);
    // The position is carried through both steps in turn; the text of the step also picks the
    // branch.
    for (const char* step : {"minimised and restored", "hidden and shown again"}) {
        SCOPED_TRACE(step);
        if (std::string_view(step).starts_with("minimised")) {
            window.showMinimized();
            QTest::qWait(20);
            window.showNormal();
        } else {
            window.hide();
            QTest::qWait(20);
            window.show();
        }
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(20);
        EXPECT_EQ(window.pos(), placed);
    }
}

TEST_F(MainWindowTest, BookListColumnsAndPlace)
{
    BookListView& list = window.BookList();
    EXPECT_EQ(list.geometry(), QRect(5, 8, 507, 272));
    const QStringList headers = {QStringLiteral("序号"), QStringLiteral("书名"), QStringLiteral("最新章节"),
                                 QStringLiteral("更新时间")};
    // These add up to 500 of the list's 507 px, which leaves 7 spare while no vertical scrollbar
    // is shown.
    const int widths[] = {50, 100, 250, 100};
    ASSERT_EQ(list.columnCount(), 4);
    for (int column = 0; column < 4; ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(list.headerItem()->text(column), headers[column]);
        EXPECT_EQ(list.header()->sectionSize(column), widths[column]);
    }
    EXPECT_FALSE(list.header()->isHidden());
    EXPECT_EQ(list.selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(list.frameShape(), QFrame::NoFrame);
    EXPECT_EQ(list.RowCount(), 0);
}

TEST_F(MainWindowTest, ManyBooksNeverBringAHorizontalScrollbar)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    BookListView& list = window.BookList();
    // Forty rows are far more than 272 px can show, so the vertical scrollbar has to appear.
    for (int row = 0; row < 40; ++row) {
        const int at = list.AppendRow();
        list.SetCellText(at, BookTable::TitleColumn, "book " + std::to_string(row));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.verticalScrollBar()->isVisible(); }));
    // The scrollbar narrows the viewport; pending events are run so that the header has adjusted
    // before it is measured.
    QCoreApplication::processEvents();
    EXPECT_FALSE(list.horizontalScrollBar()->isVisible());
    int total = 0;
    for (int column = 0; column < 4; ++column)
        total += list.header()->sectionSize(column);
    // With a scrollbar of 17 px, for example, the viewport is 490 px wide. The first three columns
    // keep their 400, so the last may be 90 at most.
    EXPECT_LE(total, list.viewport()->width()) << "the columns fit beside the vertical scrollbar";
    EXPECT_EQ(list.header()->sectionSize(2), 250) << "only the last column gives up room";
    // Printed and not asserted, because the scrollbar's width depends on the style.
    std::printf("last column beside the scrollbar: %d px\n", list.header()->sectionSize(3));

    list.DeleteAllRows();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list.verticalScrollBar()->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(list.header()->sectionSize(3), 100) << "and takes it back when the scrollbar goes";
}

TEST_F(MainWindowTest, RightClickOnEmptyListShowsThePopupAtTheCursor)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCursor::setPos(window.mapToGlobal(QPoint(100, 100)));
    // Taken from the cursor and not from the click: the click goes to (200, 200) in the list while
    // the cursor stands at (100, 100) in the window, so a popup placed by the click would fail.
    const QPoint expected = QCursor::pos() + QPoint(3, 3);

    bool seen = false;
    QStringList items;
    // Starts as true, so that the false expected below can only have come from the menu item.
    bool trayItemEnabled = true;
    // Queued before the click, because the popup runs its own event loop and the click returns
    // only once the popup is closed. The ASSERT leaves just this lambda; seen then stays false and
    // fails the test outside.
    QTimer::singleShot(0, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(popup, nullptr);
        seen = true;
        EXPECT_EQ(popup, &window.SettingsMenu());
        EXPECT_EQ(popup->pos(), expected);
        for (const QAction* item : popup->actions())
            items << item->text();
        trayItemEnabled = window.HideToTrayItem().isEnabled();
        popup->close();
    });
    QTest::mouseClick(window.BookList().viewport(), Qt::RightButton, {}, QPoint(200, 200));
    EXPECT_TRUE(seen);
    // The empty text is the separator.
    EXPECT_EQ(items, QStringList({QStringLiteral("添加小说"), QStringLiteral("添加网址…"), QStringLiteral("导入书源…"),
                                  QStringLiteral("导入书架…"), QStringLiteral("立即检查"), QStringLiteral("打开书页"),
                                  QStringLiteral("删除本书"), QStringLiteral("暂停追更"), QStringLiteral("更新记录"),
                                  QString(), QStringLiteral("开机启动"), QStringLiteral("关闭时隐藏到托盘")}));
    EXPECT_FALSE(trayItemEnabled) << "the offscreen desktop has no tray";
    EXPECT_EQ(window.Tray(), nullptr);
    EXPECT_TRUE(opener.requests.empty()) << "closing the menu chooses nothing";
}

// The opener records the request, so no editor starts. The file's path has to lie in the temporary
// home.
TEST_F(MainWindowTest, AddBookItemOpensTheWatchList)
{
    window.AddBookItem().trigger();
    ASSERT_EQ(opener.requests.size(), 1u);
    EXPECT_EQ(opener.requests[0].path, home.Path() + "/Documents/vorlix/soft/Quillmark/小说配置.txt");
    EXPECT_EQ(opener.requests[0].parameters, "");
    EXPECT_EQ(opener.requests[0].show, ShellOpener::ShowNormal);
}

TEST_F(MainWindowTest, EscapeClosesTheWindowAndEndsTheProgram)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    bool timedOut = false;
    // Queued now, delivered once exec() below runs the event loop.
    QTimer::singleShot(0, [&] { QTest::keyClick(&window, Qt::Key_Escape); });
    // Keeps a window that ignores Escape from hanging the test. quit() ends exec() with 0 as well,
    // so only timedOut tells this case from a proper close.
    QTimer::singleShot(10000, [&] {
        timedOut = true;
        QApplication::quit();
    });
    const int exitCode = QApplication::exec(); // returns once the last window is closed
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, StartupMakesTheDataFolderLoadsTheListThenStartsTheTimer)
{
    // The window is built but not started; the period becomes 5000 only through
    // OnMainWindowCreated.
    EXPECT_EQ(window.Timer().Period(), 0) << "no tick may run before the startup sequence ends";
    window.OnMainWindowCreated();
    EXPECT_TRUE(std::filesystem::is_directory(home.Path() + "/Documents/vorlix/soft/Quillmark"));
    EXPECT_TRUE(std::filesystem::is_regular_file(home.Path() + "/Documents/vorlix/soft/Quillmark/小说配置.txt"));
    // The home was empty, so startup wrote the list file itself before loading it. Row numbers in
    // column 0 count from 1.
    ASSERT_EQ(window.BookList().RowCount(), 2) << "the sample books of a new watch list";
    EXPECT_EQ(window.BookList().topLevelItem(0)->text(0), QStringLiteral("1"));
    EXPECT_EQ(window.BookList().topLevelItem(0)->text(1), QStringLiteral("小阁老"));
    EXPECT_EQ(window.BookList().topLevelItem(1)->text(0), QStringLiteral("2"));
    EXPECT_EQ(window.BookList().topLevelItem(1)->text(1), QStringLiteral("官居一品"));
    EXPECT_EQ(window.Timer().Period(), 5000);
}

// Adds a started window with five known rows to the fixture. Start has to be called by each test,
// since the list file must be written before the window loads it.
class BookRows : public MainWindowTest
{
protected:
    // Rows whose addresses the desktop may or may not be handed; nothing listens at port 1.
    void Start()
    {
        const std::string folder = home.Path() + "/Documents/vorlix/soft/Quillmark";
        std::filesystem::create_directories(folder);
        // Rows 0 and 3 are web addresses, the latter with its scheme in capitals. Rows 1, 2 and 4
        // must never be opened: a script, a local file and a web address without a host.
        std::ofstream(folder + "/小说配置.txt", std::ios::binary) << "web--http://127.0.0.1:1/info/1\r\n"
                                                                     "script--javascript:alert(1)\r\n"
                                                                     "file--file:///etc/passwd\r\n"
                                                                     "secure--HTTPS://127.0.0.1:1/info/4\r\n"
                                                                     "no host--http:///info/5\r\n";
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(window.OnMainWindowCreated());
        // Five rows and not two: an existing list is loaded as it is, without the sample books.
        // Addresses that cannot be opened still get a row.
        ASSERT_EQ(window.BookList().RowCount(), 5);
    }
    // The point is in viewport coordinates, so mouse events made with it have to be sent to the
    // viewport and not to the list.
    QPoint RowCentre(int row) { return window.BookList().visualItemRect(window.BookList().topLevelItem(row)).center(); }
};

TEST_F(BookRows, ADoubleClickOrEnterOpensTheBookPageOnlyForWebAddresses)
{
    Start();
    BookListView& list = window.BookList();
    for (int row = 0; row < 5; ++row) {
        // The first click of the two, then the second, which arrives as a double click.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, RowCentre(row));
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, RowCentre(row));
    }
    // One entry for each web row, although each row got a click and a double click: the single
    // click opens nothing.
    EXPECT_EQ(opener.addresses, (std::vector<std::string>{"http://127.0.0.1:1/info/1", "HTTPS://127.0.0.1:1/info/4"}));

    // Cleared so that the second check counts the openings by keyboard alone.
    opener.addresses.clear();
    list.setFocus();
    for (int row = 0; row < 5; ++row) {
        list.setCurrentItem(list.topLevelItem(row));
        QTest::keyClick(&list, Qt::Key_Return);
    }
    EXPECT_EQ(opener.addresses, (std::vector<std::string>{"http://127.0.0.1:1/info/1", "HTTPS://127.0.0.1:1/info/4"}));
    EXPECT_TRUE(opener.requests.empty()) << "no file was opened";
}

TEST_F(BookRows, TheMenuOpensTheSelectedBook)
{
    Start();
    BookListView& list = window.BookList();
    // Row 3 is a web address and is opened. Row 2 is a local file, so the same menu item must do
    // nothing for it.
    list.setCurrentItem(list.topLevelItem(3));
    window.OpenBookItem().trigger();
    list.setCurrentItem(list.topLevelItem(2));
    window.OpenBookItem().trigger();
    EXPECT_EQ(opener.addresses, std::vector<std::string>{"HTTPS://127.0.0.1:1/info/4"});
}

TEST_F(BookRows, TheMenuRemovesTheSelectedBookAfterAskingOnce)
{
    Start();
    const QList<QAction*> items = window.SettingsMenu().actions();
    const auto open = std::find(items.begin(), items.end(), &window.OpenBookItem());
    ASSERT_NE(open, items.end());
    // Has to hold before the next line reads the item after 打开书页.
    ASSERT_NE(open + 1, items.end());
    EXPECT_EQ(*(open + 1), &window.RemoveBookItem()) << "right after 打开书页";
    EXPECT_EQ(window.RemoveBookItem().text(), QStringLiteral("删除本书"));

    InstallChineseButtonTexts(*QCoreApplication::instance()); // as the program's start does
    BookListView& list = window.BookList();
    const std::string file = home.Path() + "/Documents/vorlix/soft/Quillmark/小说配置.txt";
    // Kept as bytes, so that answering No can be shown to leave the file wholly unchanged.
    const std::string before = test::ReadAll(file);
    struct Case
    {
        const char* name;
        QMessageBox::StandardButton answer;
        bool removed;
    };
    // No comes first because it leaves the list intact for Yes, which removes the row both rounds
    // select.
    for (const Case& row :
         {Case{"no keeps it", QMessageBox::No, false}, Case{"yes removes it", QMessageBox::Yes, true}}) {
        SCOPED_TRACE(row.name);
        list.setCurrentItem(list.topLevelItem(1));
        window.RemoveBookItem().trigger();
        // trigger() has returned with the box still open, so it can be found and answered from
        // here without a timer.
        auto* ask = window.findChild<QMessageBox*>();
        ASSERT_NE(ask, nullptr);
        EXPECT_EQ(ask->text(), QStringLiteral("从小说配置中删除“script”？"));
        EXPECT_EQ(ask->button(QMessageBox::Yes)->text(), QStringLiteral("是(&Y)"));
        EXPECT_EQ(ask->button(QMessageBox::No)->text(), QStringLiteral("否(&N)"));
        // The cast gives both sides the same pointer type; defaultButton() returns a QPushButton.
        EXPECT_EQ(static_cast<QAbstractButton*>(ask->defaultButton()), ask->button(QMessageBox::No))
            << "Enter keeps the book";
        ask->button(row.answer)->click();
        // Carries out pending deleteLater calls now. Without it, the next round's findChild could
        // still find the box that was already answered.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!row.removed) {
            EXPECT_EQ(test::ReadAll(file), before);
            continue;
        }
        // The other four lines stay byte for byte, in order and with their line breaks.
        EXPECT_EQ(test::ReadAll(file), "web--http://127.0.0.1:1/info/1\r\n"
                                       "file--file:///etc/passwd\r\n"
                                       "secure--HTTPS://127.0.0.1:1/info/4\r\n"
                                       "no host--http:///info/5\r\n");
        // The file changes at once, but the list follows later, so the row count is waited for.
        ASSERT_TRUE(QTest::qWaitFor([&] { return list.RowCount() == 4; }, 10000)) << "the row goes";
        // The book from row 2 has moved up into the place of the removed one.
        EXPECT_EQ(list.topLevelItem(1)->text(1), QStringLiteral("file"));
    }
}

TEST_F(BookRows, TheKeyboardReachesTheListTheRowsAndThePopup)
{
    Start();
    BookListView& list = window.BookList();
    // Key focus goes to widgets of the active window, so the window is made active before Tab is
    // sent.
    QApplication::setActiveWindow(&window);
    QTest::keyClick(&window, Qt::Key_Tab);
    EXPECT_TRUE(list.hasFocus()) << "Tab reaches the list";
    list.setCurrentItem(list.topLevelItem(0));
    QTest::keyClick(&list, Qt::Key_Down);
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(list.indexOfTopLevelItem(list.currentItem()), 2) << "the arrow keys move through the rows";

    // Both usual ways to ask for a context menu by keyboard: the menu key and Shift+F10.
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()},
                                         std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
        SCOPED_TRACE(key);
        QMenu* shown = nullptr;
        QPoint where;
        // Queued ahead of the key for the same reason as with the right click: the open popup
        // holds up keyClick until it is closed.
        QTimer::singleShot(0, [&] {
            shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (shown) {
                where = shown->pos();
                shown->close();
            }
        });
        QTest::keyClick(&list, key, modifiers);
        ASSERT_EQ(shown, &window.SettingsMenu()) << "the menu key opens the popup";
        // The current row is still row 2 from the arrow keys. Only the height is compared, at the
        // row's lower edge in screen coordinates.
        const QRect row = list.visualItemRect(list.currentItem());
        EXPECT_EQ(where.y(), list.viewport()->mapToGlobal(row.bottomLeft()).y()) << "by the current row";
    }
}

TEST_F(MainWindowTest, StartAtLoginWritesAndRemovesAValidAutostartEntry)
{
    const std::string entry = home.Path() + "/.config/autostart/org.quillwatch.Quillwatch.desktop";
    QAction& item = window.AutostartItem();
    EXPECT_TRUE(item.isCheckable());
    EXPECT_EQ(item.text(), QStringLiteral("开机启动"));
    // Stands in for opening the menu, which is when the check mark is brought in line with the
    // entry on disk.
    Q_EMIT window.SettingsMenu().aboutToShow();
    EXPECT_FALSE(item.isChecked());

    item.trigger();
    ASSERT_TRUE(std::filesystem::is_regular_file(entry));
    EXPECT_TRUE(item.isChecked());
    const std::string text = test::ReadAll(entry);
    // The line breaks on both sides make this match a whole line, so a longer or altered command
    // would not pass.
    EXPECT_NE(text.find("\nExec=" + QCoreApplication::applicationFilePath().toStdString() + "\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\nX-GNOME-Autostart-enabled=true\n"), std::string::npos);
    // Needs the desktop-file-validate tool: the result is 0 only if the shell finds it and it
    // accepts the entry. The single quotes keep the path as one argument.
    EXPECT_EQ(std::system(("desktop-file-validate '" + entry + "'").c_str()), 0);

    // The same item switches back: a second trigger removes the entry instead of writing it again.
    item.trigger();
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(item.isChecked());

    // Put there, or taken away, by hand: the check mark follows when the menu opens.
    std::filesystem::create_directories(std::filesystem::path(entry).parent_path());
    // Names another program than the running one, and the item still counts as checked.
    std::ofstream(entry) << AutostartEntry("/usr/bin/quillwatch");
    Q_EMIT window.SettingsMenu().aboutToShow();
    EXPECT_TRUE(item.isChecked());
}

TEST(AutostartEntry, ProgramPathsAreQuotedSoTheEntryValidates)
{
    test::TempHome home;
    // One plain path, then characters that need care in an Exec value: a space, a double quote and
    // a dollar sign, a backslash with a percent sign and a backtick, and letters outside ASCII.
    const char* paths[] = {"/usr/bin/quillwatch", "/opt/my apps/quillwatch", "/home/a\"b/quill$watch",
                           "/tmp/back\\slash/100%/q`w", "/tmp/中文/追书"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        // Every path is written to the same entry file, so each round checks the text just
        // written.
        ASSERT_TRUE(SetAutostart(true, path));
        EXPECT_EQ(std::system(("desktop-file-validate '" + AutostartEntryPath() + "'").c_str()), 0)
            << test::ReadAll(AutostartEntryPath());
    }
    // An empty text means refusal. SetAutostart reports the same case as false further down, and a
    // relative path is refused too.
    EXPECT_EQ(AutostartEntry("/tmp/line\nbreak"), "") << "a line break cannot stand in a value";
    EXPECT_EQ(AutostartEntry("relative/quillwatch"), "");
    EXPECT_FALSE(SetAutostart(true, "/tmp/line\nbreak"));
    // Switching off needs no program path, so an empty one is accepted here.
    EXPECT_TRUE(SetAutostart(false, ""));
    EXPECT_FALSE(AutostartEnabled());
}

} // namespace
} // namespace qw

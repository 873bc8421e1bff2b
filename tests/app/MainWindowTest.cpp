#include "app/MainWindow.h"

#include "RecordingOpener.h"
#include "SilentPlayer.h"
#include "TempHome.h"
#include "app/BookListView.h"
#include "app/CheckTimer.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

namespace qw {
namespace {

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
    QTest::qWait(20);
    const QPoint placed = window.pos() + QPoint(37, 23);
    window.move(placed);
    QTest::qWait(20);
    ASSERT_EQ(window.pos(), placed);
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

TEST_F(MainWindowTest, RightClickOnEmptyListShowsThePopupAtTheCursor)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCursor::setPos(window.mapToGlobal(QPoint(100, 100)));
    const QPoint expected = QCursor::pos() + QPoint(3, 3);

    bool seen = false;
    QStringList items;
    QTimer::singleShot(0, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(popup, nullptr);
        seen = true;
        EXPECT_EQ(popup, &window.SettingsMenu());
        EXPECT_EQ(popup->pos(), expected);
        for (const QAction* item : popup->actions())
            items << item->text();
        popup->close();
    });
    QTest::mouseClick(window.BookList().viewport(), Qt::RightButton, {}, QPoint(200, 200));
    EXPECT_TRUE(seen);
    EXPECT_EQ(items, QStringList({QStringLiteral("添加小说"), QStringLiteral("立即检查")}));
    EXPECT_TRUE(opener.requests.empty()) << "closing the menu chooses nothing";
}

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
    QTimer::singleShot(0, [&] { QTest::keyClick(&window, Qt::Key_Escape); });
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
    EXPECT_EQ(window.Timer().Period(), 0) << "no tick may run before the startup sequence ends";
    window.OnMainWindowCreated();
    EXPECT_TRUE(std::filesystem::is_directory(home.Path() + "/Documents/vorlix/soft/Quillmark"));
    EXPECT_TRUE(std::filesystem::is_regular_file(home.Path() + "/Documents/vorlix/soft/Quillmark/小说配置.txt"));
    ASSERT_EQ(window.BookList().RowCount(), 2) << "the sample books of a new watch list";
    EXPECT_EQ(window.BookList().topLevelItem(0)->text(0), QStringLiteral("1"));
    EXPECT_EQ(window.BookList().topLevelItem(0)->text(1), QStringLiteral("小阁老"));
    EXPECT_EQ(window.BookList().topLevelItem(1)->text(0), QStringLiteral("2"));
    EXPECT_EQ(window.BookList().topLevelItem(1)->text(1), QStringLiteral("官居一品"));
    EXPECT_EQ(window.Timer().Period(), 5000);
}

} // namespace
} // namespace qw

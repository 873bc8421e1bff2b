/*
 * Checks the window that lists past updates, opened from a real MainWindow over a history file
 * with three entries. The fixture builds the main window first and writes the file afterwards, so
 * rows appear only if the history is read when the window is shown. The tests then look at order
 * and texts, at column widths, at which entries can be opened, and at an entry added while the
 * window is up. Opened addresses end in a recording opener instead of a browser.
 */
#include "app/HistoryWindow.h"

#include "RecordingOpener.h"
#include "SilentPlayer.h"
#include "TempHome.h"
#include "app/MainWindow.h"
#include "report/UpdateHistory.h"

#include <QHeaderView>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>

namespace qw {
namespace {

class HistoryWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string folder = home.Path() + "/Documents/vorlix/soft/Quillmark";
        std::filesystem::create_directories(folder);
        // The entries are found at 09:30, 09:32 and 09:33 UTC, and the first is confirmed at
        // 09:31; the expected rows are built from these minutes.
        const QDateTime found(QDate(2026, 12, 16), QTime(9, 30), Qt::UTC);
        // One ordinary confirmed entry; one with markup in its title, no site time and an address
        // that is not a web page; and one whose web address has spaces around it.
        std::vector<HistoryEntry> entries = {
            {found, QStringLiteral("斗破苍穹"), QStringLiteral("第一章"), QStringLiteral("12-16 09:00"),
             QStringLiteral("http://127.0.0.1/1"), found.addSecs(60)},
            {found.addSecs(120),
             QStringLiteral("<b>粗</b>"),
             QStringLiteral("第二章"),
             {},
             QStringLiteral("javascript:alert(1)"),
             std::nullopt},
            {found.addSecs(180), QStringLiteral("凡人"), QStringLiteral("第三章"), QStringLiteral("09:10"),
             QStringLiteral(" https://[::1]:8/b "), std::nullopt},
        };
        // Each entry goes through a new UpdateHistory on the same path, so they add up in the file
        // and not in an object.
        UpdateHistory(folder + "/更新记录.jsonl").Add(entries[0]);
        UpdateHistory(folder + "/更新记录.jsonl").Add(entries[1]);
        UpdateHistory(folder + "/更新记录.jsonl").Add(entries[2]);
    }

    // Gives the texts in column order, with an empty string where the entry has no value, so that
    // a row compares with one list.
    static QStringList Row(const QTreeWidgetItem& item)
    {
        QStringList texts;
        for (int column = 0; column < item.columnCount(); ++column)
            texts << item.text(column);
        return texts;
    }

    test::TempHome home;
    test::RecordingOpener opener;
    test::SilentPlayer player;
    // Declared last and so destroyed first, while the opener and player it refers to still exist.
    MainWindow window{opener, player};
};

TEST_F(HistoryWindowTest, TheMenuItemShowsTheEntriesNewestFirst)
{
    window.HistoryItem().trigger();
    // The menu item gives no result, so the window is looked up among the main window's children.
    auto* shown = window.findChild<HistoryWindow*>();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("更新记录"));
    QTreeWidget& entries = shown->Entries();
    ASSERT_EQ(entries.topLevelItemCount(), 3);
    // Turns a minute after 09:00 UTC into the text expected in the machine's own time zone. At
    // UTC+8, local(33) is "12-16 17:33" during 2026 and "2026-12-16 17:33" in other years.
    const auto local = [](int minute) {
        const QDateTime at = QDateTime(QDate(2026, 12, 16), QTime(9, minute), Qt::UTC).toLocalTime();
        // A time of this year is shown without its year.
        return at.toString(at.date().year() == QDate::currentDate().year() ? QStringLiteral("MM-dd HH:mm")
                                                                           : QStringLiteral("yyyy-MM-dd HH:mm"));
    };
    // The entry written last comes first. Its final cell is empty because it was never confirmed.
    EXPECT_EQ(Row(*entries.topLevelItem(0)),
              QStringList({QStringLiteral("凡人"), QStringLiteral("第三章"), QStringLiteral("09:10"), local(33), {}}));
    EXPECT_EQ(Row(*entries.topLevelItem(1)),
              QStringList({QStringLiteral("<b>粗</b>"), QStringLiteral("第二章"), {}, local(32), {}}))
        << "shown as text";
    EXPECT_EQ(Row(*entries.topLevelItem(2)), QStringList({QStringLiteral("斗破苍穹"), QStringLiteral("第一章"),
                                                          QStringLiteral("12-16 09:00"), local(30), local(31)}));
}

TEST_F(HistoryWindowTest, ItsColumnsFitWhatTheyHold)
{
    HistoryWindow& shown = window.ShowHistory();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    EXPECT_EQ(shown.width(), 720);
    QTreeWidget& entries = shown.Entries();
    EXPECT_EQ(entries.headerItem()->text(HistoryWindow::FoundColumn), QStringLiteral("发现时间"));
    EXPECT_EQ(entries.headerItem()->text(HistoryWindow::ConfirmedColumn), QStringLiteral("确认时间"));
    // Lets pending layout work finish, so the section sizes read below are the final ones.
    QCoreApplication::processEvents();
    const QFontMetrics metrics(entries.font());
    for (int row = 0; row < entries.topLevelItemCount(); ++row) {
        // The chapter column is left out: it takes the room the others leave, so a long name may
        // be cut there. It is held to a minimum width further down.
        for (const int column : {HistoryWindow::BookColumn, HistoryWindow::SiteTimeColumn, HistoryWindow::FoundColumn,
                                 HistoryWindow::ConfirmedColumn}) {
            const QString text = entries.topLevelItem(row)->text(column);
            EXPECT_GE(entries.header()->sectionSize(column), metrics.horizontalAdvance(text))
                << "cut: " << text.toStdString();
        }
    }
    int total = 0;
    for (int column = 0; column < entries.columnCount(); ++column)
        total += entries.header()->sectionSize(column);
    EXPECT_LE(total, entries.viewport()->width()) << "no horizontal scrolling at 720 px";
    EXPECT_GT(entries.header()->sectionSize(HistoryWindow::ChapterColumn), 200) << "the chapter takes the room";
}

TEST_F(HistoryWindowTest, EnterOrADoubleClickOpensTheBookOfAWebPageOnly)
{
    HistoryWindow& shown = window.ShowHistory();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    QTreeWidget& entries = shown.Entries();
    entries.setFocus();

    // Row 0 is the newest entry, whose address is stored with spaces; the opener must receive it
    // trimmed.
    entries.setCurrentItem(entries.topLevelItem(0));
    QTest::keyClick(entries.viewport(), Qt::Key_Return);
    entries.setCurrentItem(entries.topLevelItem(1));
    QTest::keyClick(entries.viewport(), Qt::Key_Return);
    const QRect third = entries.visualItemRect(entries.topLevelItem(2));
    // The first click of the two, then the second, which arrives as a double click.
    QTest::mouseClick(entries.viewport(), Qt::LeftButton, {}, third.center());
    QTest::mouseDClick(entries.viewport(), Qt::LeftButton, {}, third.center());

    // Each address appears once, so the single click before the double click opened nothing.
    EXPECT_EQ(opener.addresses, (std::vector<std::string>{"https://[::1]:8/b", "http://127.0.0.1/1"}))
        << "the javascript: entry opens nothing";
}

TEST_F(HistoryWindowTest, ShowsWhatComesWhileItIsOpen)
{
    HistoryWindow& shown = window.ShowHistory();
    ASSERT_EQ(shown.Entries().topLevelItemCount(), 3);
    // Writes straight to the file, past the open window.
    UpdateHistory(home.Path() + "/Documents/vorlix/soft/Quillmark/更新记录.jsonl")
        .Add({QDateTime::currentDateTime(), QStringLiteral("新书"), QStringLiteral("一"), {}, {}, std::nullopt});
    EXPECT_EQ(&window.ShowHistory(), &shown) << "one window, brought forward";
    // The test runs no event loop after the entry is added, so the new row has to be there by the
    // time ShowHistory returns.
    ASSERT_EQ(shown.Entries().topLevelItemCount(), 4);
    EXPECT_EQ(shown.Entries().topLevelItem(0)->text(HistoryWindow::BookColumn), QStringLiteral("新书"));
}

} // namespace
} // namespace qw

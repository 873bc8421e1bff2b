/*
 * Checks the book list widget from both of its sides: as the byte-exact table that a change watch
 * reads and writes, and as what is drawn on the screen. Most tests bring a list into one state
 * through its table calls, then look at cell bytes, tooltips, placeholders or grabbed pixels.
 * Tests that compare pixels wait until the list is exposed, because geometry and painting are
 * settled only then. Two tests put a real part beside the list, a fetch engine talking to a
 * loopback server or a change watch with preset answers, so that the row's state comes from that
 * part and not from the test.
 */
#include "app/BookListView.h"

#include "app/FirstColumnSelectionDelegate.h"

#include "GbkLiteral.h"
#include "LoopbackHttpServer.h"
#include "PresetPrompt.h"
#include "RecordingTimer.h"
#include "SilentPlayer.h"
#include "WaitUntil.h"
#include "resources/BuiltInSkins.h"
#include "storage/NativePath.h"
#include "storage/ProgramPaths.h"
#include "watch/BookRow.h"
#include "watch/ChangeWatch.h"
#include "watch/FetchEngine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <cstdio>

namespace qw {
namespace {

using test::Gbk;
using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::Reply;

TEST(BookListView, RowOperations)
{
    BookListView list;
    EXPECT_EQ(list.AppendRow(), 0);
    EXPECT_EQ(list.AppendRow(), 1);
    EXPECT_EQ(list.RowCount(), 2);
    list.SetCellText(1, BookTable::TitleColumn, Gbk("斗破苍穹"));
    EXPECT_EQ(list.CellText(1, BookTable::TitleColumn), Gbk("斗破苍穹"));
    EXPECT_EQ(list.topLevelItem(1)->text(1), QStringLiteral("斗破苍穹")) << "shown as Chinese";
    EXPECT_EQ(list.CellText(1, BookTable::ChapterColumn), "") << "cells start empty";
    EXPECT_EQ(list.CellText(7, 0), "") << "missing row";
    EXPECT_EQ(list.CellText(0, 9), "") << "missing column";
    // A write outside the table is dropped and does not grow it: the list has rows 0 and 1, and
    // after writing to row 7 the count is still 2.
    list.SetCellText(7, 0, "ignored");
    EXPECT_EQ(list.RowCount(), 2);
    list.DeleteAllRows();
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_EQ(list.AppendRow(), 0);
}

TEST(BookListView, EveryChangeOfTheRowsMovesTheRevision)
{
    BookListView list;
    list.AppendRow();
    list.AppendRow();
    // The titles start out of order, so the later sort by title has rows to move.
    list.SetCellText(0, BookTable::TitleColumn, "b");
    list.SetCellText(1, BookTable::TitleColumn, "a");
    // The changes run in this order on one list, so each starts from what the last one left. The
    // passes begin with 2, 2, 3, 3 and 2 rows, which means row 1, used in the loop below, exists
    // every time. A taken item belongs to the caller, hence the delete.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"a cell", [&] { list.SetCellText(0, BookTable::ChapterColumn, "2"); }},
        {"a row added", [&] { list.AppendRow(); }},
        {"sorted", [&] { list.sortItems(BookTable::TitleColumn, Qt::AscendingOrder); }},
        {"a row taken out", [&] { delete list.takeTopLevelItem(0); }},
        {"all rows deleted", [&] { list.DeleteAllRows(); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        const auto before = list.Revision();
        ASSERT_TRUE(before);
        (void)list.CellText(0, BookTable::TitleColumn);
        list.SetRowTip(0, "read at 18:00");
        list.MarkRowFailed(1, "HTTP 500");
        // Writing back the bytes a cell already holds must not count as a change, or a refresh
        // that brings nothing new would still move the revision.
        list.SetCellText(1, BookTable::TitleColumn, list.CellText(1, BookTable::TitleColumn));
        EXPECT_EQ(list.Revision(), before) << "reading, a tooltip, a colour, a cell set to what it holds";
        change();
        EXPECT_NE(list.Revision(), before);
    }
}

TEST(BookListView, CellsGiveBackTheirBytesExactly)
{
    BookListView list;
    list.AppendRow();
    // Bytes that do not survive a trip through Unicode: a lone lead byte and an invalid pair.
    for (const Text& text : {Text("\x81"), Text("ab\xFF\xFF"), Gbk("第1章 乗\\"), Text(5000, 'x')}) {
        SCOPED_TRACE(testing::PrintToString(text));
        // One cell takes the texts in turn, so each must replace the one before it completely. In
        // GBK the second byte of 乗 is 0x5C, the same as a backslash, so code that treats single
        // bytes as characters would stumble over the third text.
        list.SetCellText(0, BookTable::ChapterColumn, text);
        EXPECT_EQ(list.CellText(0, BookTable::ChapterColumn), text);
    }
}

TEST(BookListView, RightPressAnywhereIsReported)
{
    BookListView list;
    list.resize(400, 200);
    list.AppendRow();
    QSignalSpy pressed(&list, &BookListView::RightButtonPressed);
    // The presses go to the viewport, since that is the widget of a scroll area that gets the
    // mouse. The list has one row, so y 150 lies in the empty space, where there is no item to
    // report the press.
    QTest::mousePress(list.viewport(), Qt::RightButton, {}, QPoint(10, 5));   // on the row
    QTest::mousePress(list.viewport(), Qt::RightButton, {}, QPoint(10, 150)); // below the rows
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, QPoint(10, 150));
    EXPECT_EQ(pressed.count(), 2);
}

TEST(BookListView, SelectionIsDrawnInTheFirstColumnOnly)
{
    BookListView list;
    list.resize(507, 272);
    const int row = list.AppendRow();
    list.setCurrentItem(list.topLevelItem(row));
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const QImage image = list.viewport()->grab().toImage();
    const QRect rowRect = list.visualItemRect(list.topLevelItem(row));
    const QColor first = image.pixelColor(10, rowRect.center().y());
    // The x is 50 + 100 + 100 = 250, and y is the same as for the first sample. Both pixels lie on
    // the one selected row and differ only in their column.
    const QColor third = image.pixelColor(50 + 100 + 100, rowRect.center().y());
    EXPECT_EQ(third, QColor(Qt::white));
    EXPECT_NE(first, QColor(Qt::white));
}

// The colour of a row's text: the pixel that stands out most from the row's background.
QColor TextColourOf(const QImage& image, const QRect& row)
{
    // The background is read two pixels inside the right edge, so the row's text must not reach
    // that far.
    const QColor background = image.pixelColor(row.right() - 2, row.center().y());
    QColor strongest = background;
    int distance = 0;
    for (int y = row.top(); y <= row.bottom(); ++y) {
        for (int x = row.left(); x < row.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The distance is the sum of the three channel differences, from 0 to 765. On white,
            // black text scores 765 and a grey of 128 scores 381. The blended pixels at a glyph's
            // edge score less than its solid strokes, so the maximum finds the real text colour.
            const int d = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                          std::abs(c.blue() - background.blue());
            // A row with nothing drawn on it never passes this test, and the background colour
            // itself is returned.
            if (d > distance) {
                distance = d;
                strongest = c;
            }
        }
    }
    return strongest;
}

// What a tooltip shows, as text.
QString ShownTip(const QString& tip)
{
    // Tooltips are rich text, so the conversion also turns escaped characters back into the ones a
    // reader sees.
    return QTextDocumentFragment::fromHtml(tip).toPlainText();
}

// A paused row is greyed with its pause in the tooltip, and keeps it once "立即检查" read it
// (the row then has a tip of its own as well).
TEST(BookListView, APausedRowKeepsItsPauseInTheTooltipOnceRead)
{
    BookListView list;
    list.AppendRow();
    BookRow row;
    row.line = {Gbk("斗破苍穹"), "https://n.example/b/1"};
    row.setting.paused = true;
    row.setting.groups = {"追更"};
    // A fixed clock keeps the tooltip independent of the day the test runs.
    const ShownClock clock{QDateTime(QDate(2026, 12, 18), QTime(12, 0), Qt::UTC), 0};
    // The same row is shown twice, and the second pass only adds reading results to it. The pause
    // must still lead the tooltip then.
    for (const bool read : {false, true}) {
        SCOPED_TRACE(read ? "read" : "never read");
        if (read) {
            row.chapter = Gbk("第310章 归来");
            row.layer = {LayerKind::Tags, ""};
            row.lastGood = clock.nowUtc;
        }
        ShowBookRow(list, 0, row, clock);
        const QString tip = ShownTip(list.topLevelItem(0)->toolTip(2));
        // A paused row carries the same mark as a failed one, although nothing has failed here.
        EXPECT_TRUE(list.RowMarkedFailed(0));
        EXPECT_TRUE(tip.startsWith(QStringLiteral("已暂停追更：只在“立即检查”时读取\n"))) << tip.toStdString();
        EXPECT_TRUE(tip.contains(QStringLiteral("分组：追更"))) << tip.toStdString();
        // Comparing with the flag checks both ways: the chapter line must be absent in the first
        // pass and present in the second.
        EXPECT_EQ(tip.contains(QStringLiteral("最新章节：第310章 归来")), read) << tip.toStdString();
    }
}

TEST(BookListView, AFailedRowIsGreyWithItsReasonInTheTooltipUnderEverySkin)
{
    // Index 0 is the run without a skin, so the loop includes the count itself to reach the last
    // skin.
    for (int skin = 0; skin <= kBuiltInSkinCount; ++skin) {
        SCOPED_TRACE(skin == 0 ? std::string("no skin") : "skin " + std::to_string(skin));
        const std::string_view she = BuiltInSkin(skin);
        // The skin's first line is cut off before the rest is used as a style sheet. If there is
        // no line break, find gives npos, and npos + 1 wraps to 0, so the whole text is used.
        qApp->setStyleSheet(she.empty() ? QString() : QString::fromUtf8(she.substr(she.find('\n') + 1)));
        BookListView list;
        list.resize(507, 272);
        // Both rows get the same text and only row 1 is marked, so a difference in colour can come
        // only from the mark.
        for (int row = 0; row < 2; ++row) {
            list.AppendRow();
            list.SetCellText(row, BookTable::TitleColumn, Gbk("斗破苍穹斗破苍穹"));
            list.SetCellText(row, BookTable::ChapterColumn, Gbk("第一千二百章 风起云涌"));
        }
        list.MarkRowFailed(1, Gbk("最近一次检查失败：超时"));
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        const QImage image = list.viewport()->grab().toImage();
        // The left 60 pixels of the row are left out, so nothing drawn there can be taken for the
        // text colour.
        const QColor good = TextColourOf(image, list.visualItemRect(list.topLevelItem(0)).adjusted(60, 0, 0, 0));
        const QColor failed = TextColourOf(image, list.visualItemRect(list.topLevelItem(1)).adjusted(60, 0, 0, 0));
        // Each channel may be 105 to 151, which leaves room for blended glyph edges around the
        // grey of 128.
        const auto nearGrey = [](const QColor& c) {
            return std::abs(c.red() - 128) < 24 && std::abs(c.green() - 128) < 24 && std::abs(c.blue() - 128) < 24;
        };
        EXPECT_TRUE(nearGrey(failed)) << failed.name().toStdString();
        EXPECT_FALSE(nearGrey(good)) << good.name().toStdString();
        EXPECT_TRUE(list.RowMarkedFailed(1));
        EXPECT_EQ(ShownTip(list.topLevelItem(1)->toolTip(2)), QStringLiteral("最近一次检查失败：超时"));

        // An empty reason is how a failure is taken back: it removes the mark and the tooltip
        // together.
        list.MarkRowFailed(1, "");
        EXPECT_FALSE(list.RowMarkedFailed(1));
        EXPECT_EQ(list.topLevelItem(1)->toolTip(2), QString());

        // A good row marked good again keeps its tooltip and changes nothing on the screen.
        list.SetRowTip(0, "read at 18:00");
        // The spy is created after the tooltip is set, so it counts only what marking the row good
        // sends out.
        QSignalSpy changed(list.model(), &QAbstractItemModel::dataChanged);
        list.MarkRowFailed(0, "");
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(ShownTip(list.topLevelItem(0)->toolTip(2)), QStringLiteral("read at 18:00"));
    }
    qApp->setStyleSheet(QString());
}

// A site's reason phrase of nested tables took seconds to lay out as a tooltip, and more
// levels would take hours: the row's tooltip shows it as the text it is.
TEST(BookListView, MarkupInAReasonIsShownAsTextAndHoveringStaysQuick)
{
    std::string markup;
    for (int level = 0; level < 24; ++level)
        markup += "<table><tr><td>";
    // Every request gets this 503 with the markup in its status line and no body, so the reason
    // can come only from the status line.
    LoopbackHttpServer site([&](const RecordedRequest&) {
        return Reply{"HTTP/1.1 503 " + markup + "\r\nContent-Length: 0\r\n\r\n", Reply::Then::Close};
    });
    BookListView list;
    list.resize(507, 272);
    FetchEngine engine(list);
    engine.SetBooks({{"book", site.Base() + "/info/1"}, {"other", site.Base() + "/info/2"}});
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    // The test adds no rows itself: they come from the engine, which was given the list. The wait
    // ends once the failed answer has reached row 0.
    ASSERT_TRUE(test::WaitUntil([&] { return list.RowMarkedFailed(0); }));
    // The check below looks for the first 20 characters of the markup: one whole level of 15 and 5
    // of the next.
    const QString tip = list.topLevelItem(0)->toolTip(2);
    // The reader's words first, then the server's, as text (wrapped, so only the first line's).
    EXPECT_TRUE(ShownTip(tip).contains(QString::fromStdString("网站暂时不可用（HTTP 503）：" + markup.substr(0, 20))))
        << tip.toStdString();

    const QPoint at = list.visualItemRect(list.topLevelItem(0)).center();
    QHelpEvent hover(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
    QElapsedTimer clock;
    clock.start();
    // The help event is sent directly, without waiting for a real hover. It is handled before the
    // call returns, and processEvents adds the work queued by it, so the clock covers both.
    QApplication::sendEvent(list.viewport(), &hover);
    QApplication::processEvents();
    std::printf("tooltip of a 24-level markup reason shown in %lld ms\n", static_cast<long long>(clock.elapsed()));
    EXPECT_LT(clock.elapsed(), 1000);
    // QToolTip gives back the tip's source, not its plain text, so the brackets are expected in
    // escaped form here.
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("&lt;table&gt;"))) << "escaped, never laid out";
}

TEST(BookListView, ABookWaitingForOkIsBoldUntilItIsConfirmed)
{
    // The real watch beside the list: its box is answered Cancel once, then OK. Its store
    // lives in the data folder, which a fresh home does not have yet.
    std::filesystem::create_directories(NativePath(DataFolder()));
    BookListView list;
    for (const char* title : {"甲", "乙"}) {
        const int row = list.AppendRow();
        list.SetCellText(row, BookTable::TitleColumn, Gbk(title));
        list.SetCellText(row, BookTable::ChapterColumn, Gbk("第一章"));
    }
    test::RecordingTimer timer;
    test::PresetPrompt prompt;
    test::SilentPlayer player;
    ChangeWatch watch(list, timer, prompt, player);
    // The list is a listener of the watch as well as its table: the bold state follows what the
    // watch reports, not what the test sets.
    watch.AddNotifier(&list);
    watch.OnCheckTimer(); // first sight: stored, nothing to confirm
    EXPECT_FALSE(list.RowBold(0));

    list.SetCellText(1, BookTable::ChapterColumn, Gbk("第二章"));
    bool boldWhileAsked = false;
    // The hook runs inside OnCheckTimer while the box is open. The state has to be caught there,
    // because by the time the call returns the box has been answered.
    prompt.whileOpen = [&] { boldWhileAsked = list.RowBold(1) && !list.RowBold(0); };
    prompt.answers = {Prompt::kCancel};
    watch.OnCheckTimer();
    EXPECT_TRUE(boldWhileAsked) << "bold while its box is open";
    EXPECT_TRUE(list.RowBold(1)) << "still not confirmed";
    EXPECT_EQ(list.CellText(1, BookTable::ChapterColumn), Gbk("第二章")) << "the cells' bytes stay";

    prompt.whileOpen = nullptr;
    prompt.answers = {Prompt::kOk};
    // No cell has changed since Cancel. The box returns because the unconfirmed chapter still
    // differs from the stored one.
    watch.OnCheckTimer();
    EXPECT_FALSE(list.RowBold(1)) << "OK ends it";
    EXPECT_FALSE(list.RowBold(0));
}

TEST(BookListView, AnEmptyChapterCellSaysWhatTheRowWaitsForWithoutText)
{
    BookListView list;
    list.resize(507, 272);
    const int row = list.AppendRow();
    list.SetCellText(row, BookTable::TitleColumn, Gbk("甲"));
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const QModelIndex chapter = list.model()->index(row, BookTable::ChapterColumn);
    const QRect cell = list.visualRect(chapter);
    // Grabs the chapter cell alone, so changes elsewhere in the row cannot make two images differ.
    const auto drawn = [&] { return list.viewport()->grab(cell).toImage(); };
    const QImage pending = drawn();
    EXPECT_EQ(FirstColumnSelectionDelegate::Placeholder(chapter), QStringLiteral("读取中…"));
    list.MarkRowFailed(row, Gbk("最近一次检查失败：超时"));
    QCoreApplication::processEvents();
    EXPECT_EQ(FirstColumnSelectionDelegate::Placeholder(chapter), QStringLiteral("读取失败"));
    const QImage failed = drawn();
    EXPECT_NE(pending, failed) << "the two states are drawn apart";
    EXPECT_EQ(list.CellText(row, BookTable::ChapterColumn), "") << "what the watch compares stays empty";

    // A paused book, never read, is not waiting for anything, nor has it failed.
    list.MarkRowPaused(row, true);
    QCoreApplication::processEvents();
    EXPECT_EQ(FirstColumnSelectionDelegate::Placeholder(chapter), QStringLiteral("已暂停"));
    EXPECT_NE(drawn(), failed);
    // The pause only covers the failure and does not erase it: once lifted, the failed text is
    // back.
    list.MarkRowPaused(row, false);
    EXPECT_EQ(FirstColumnSelectionDelegate::Placeholder(chapter), QStringLiteral("读取失败"));

    list.MarkRowFailed(row, "");
    list.SetCellText(row, BookTable::ChapterColumn, Gbk("第一章"));
    EXPECT_EQ(FirstColumnSelectionDelegate::Placeholder(chapter), QString()) << "a read chapter shows itself";
    // An empty cell elsewhere in the row shows nothing of its own.
    EXPECT_EQ(FirstColumnSelectionDelegate::Placeholder(list.model()->index(row, BookTable::TimeColumn)), QString());
    // And the pending drawing is not a blank cell.
    BookListView blank;
    // The second list has the same size, so the two cell images can differ only by what is drawn
    // in them. Its chapter is a single space, which looks blank but is not empty, so it gets no
    // placeholder.
    blank.resize(507, 272);
    blank.AppendRow();
    blank.SetCellText(0, BookTable::ChapterColumn, " ");
    blank.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&blank));
    EXPECT_NE(blank.viewport()->grab(blank.visualRect(blank.model()->index(0, BookTable::ChapterColumn))).toImage(),
              pending);
}

} // namespace
} // namespace qw

#include "app/BookListView.h"

#include "GbkLiteral.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace qw {
namespace {

using test::Gbk;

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
    list.SetCellText(7, 0, "ignored");
    EXPECT_EQ(list.RowCount(), 2);
    list.DeleteAllRows();
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_EQ(list.AppendRow(), 0);
}

TEST(BookListView, CellsGiveBackTheirBytesExactly)
{
    BookListView list;
    list.AppendRow();
    // Bytes that do not survive a trip through Unicode: a lone lead byte and an invalid pair.
    for (const Text& text : {Text("\x81"), Text("ab\xFF\xFF"), Gbk("第1章 乗\\"), Text(5000, 'x')}) {
        SCOPED_TRACE(testing::PrintToString(text));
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
    const QColor third = image.pixelColor(50 + 100 + 100, rowRect.center().y());
    EXPECT_EQ(third, QColor(Qt::white));
    EXPECT_NE(first, QColor(Qt::white));
}

} // namespace
} // namespace qw

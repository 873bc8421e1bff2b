// The window, the list, the box and the skins at a device pixel ratio of 2
// (QT_SCALE_FACTOR=2, set before the application starts): drawn at twice the pixels, so
// text stays sharp, and with nothing cut.
#include "app/BookListView.h"
#include "app/MainWindow.h"
#include "app/TimedMessageBox.h"

#include "GbkLiteral.h"
#include "RecordingOpener.h"
#include "SilentPlayer.h"
#include "TempHome.h"
#include "TestProcess.h"
#include "resources/BuiltInSkins.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>

namespace qw {
namespace {

using test::Gbk;

// Each skin gets a new window, built after the style sheet is set. Sizes from Qt widgets are in
// logical pixels, those of the grabbed pixmap in device pixels, hence the factor of 2 between
// them.
TEST(HighDpi, TheWindowAndItsListUnderEverySkin)
{
    test::TempHome home;
    // Runs up to and including the count, so index 0 is tried besides the numbers 1 to
    // kBuiltInSkinCount.
    for (int skin = 0; skin <= kBuiltInSkinCount; ++skin) {
        SCOPED_TRACE(skin);
        const std::string_view she = BuiltInSkin(skin);
        // Drops the first line of the skin text and applies the rest. A text without a line break
        // would be used whole, since npos + 1 wraps to 0. An empty skin clears the sheet.
        qApp->setStyleSheet(she.empty() ? QString() : QString::fromUtf8(she.substr(she.find('\n') + 1)));
        test::RecordingOpener opener;
        test::SilentPlayer player;
        MainWindow window(opener, player);
        BookListView& list = window.BookList();
        list.AppendRow();
        list.SetCellText(0, BookTable::TitleColumn, Gbk("斗破苍穹"));
        list.SetCellText(0, BookTable::ChapterColumn, Gbk("第一千二百章 风起云涌"));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(window.devicePixelRatio(), 2.0);
        const QPixmap shot = window.grab();
        EXPECT_EQ(shot.devicePixelRatio(), 2.0) << "drawn at twice the pixels";
        // QPixmap::size() counts device pixels: a window of 500 by 300 gives a pixmap of 1000 by
        // 600.
        EXPECT_EQ(shot.size(), window.size() * 2);
        EXPECT_EQ(window.frameGeometry().size(), QSize(525, 317)) << "the same window, in logical pixels";
        EXPECT_TRUE(window.rect().contains(list.geometry())) << "the list lies inside the window";
        int columns = 0;
        for (int column = 0; column < 4; ++column) {
            columns += list.header()->sectionSize(column);
            EXPECT_GE(list.header()->sectionSize(column),
                      list.header()->fontMetrics().horizontalAdvance(list.headerItem()->text(column)))
                << "header " << column << " is cut";
        }
        EXPECT_LE(columns, list.viewport()->width()) << "the four columns fit";
    }
    // The sheet belongs to the application, so it would carry over into the next test.
    qApp->setStyleSheet(QString());
}

TEST(HighDpi, TheBoxShowsAllOfItsText)
{
    // A default QSize is invalid, so label stays invalid if the box or its text label was never
    // found, and the ASSERT below catches that.
    QSize label, needed;
    qreal ratio = 0;
    // The box is modal and holds up the call below, so it has to be measured from inside its event
    // loop. The timer looks every 10 ms until the box is there.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            poll->stop();
            // A plain delete would destroy the timer while its own signal is still being
            // delivered.
            poll->deleteLater();
            const auto* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            if (text) {
                label = text->size();
                // A wrapped text needs its height at the width it was given.
                needed = QSize(text->wordWrap() ? text->width() : text->sizeHint().width(),
                               text->wordWrap() ? text->heightForWidth(text->width()) : text->sizeHint().height());
            }
            ratio = box->devicePixelRatio();
            // Closes the box, which lets ShowTimedMessage return with label, needed and ratio
            // filled in.
            box->button(QMessageBox::Ok)->click();
        }
    });
    poll->start(10);
    ShowTimedMessage(Gbk("您的小说:斗破苍穹之无上之境已更新,请确认并关闭音乐"), 1, Gbk("更新提示"), nullptr, 10000);
    EXPECT_EQ(ratio, 2.0);
    ASSERT_TRUE(label.isValid());
    EXPECT_GE(label.width(), needed.width()) << "the text is cut";
    EXPECT_GE(label.height(), needed.height()) << "the text is cut";
}

} // namespace
} // namespace qw

// This test program has its own main because the scale factor holds for a whole process. The home
// folder and both variables must be set before QApplication is built, as Qt reads the platform and
// the scale when it starts; the home is also destroyed last.
int main(int argc, char* argv[])
{
    qw::test::TempHome home;
    qw::test::KeepTestsOnLoopback();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

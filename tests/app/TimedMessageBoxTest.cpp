/*
 * Checks the message box that closes itself: its buttons, results, texts, time-out and owner, and
 * the search for the process's top window. Showing a box blocks until it is answered, so each test
 * that answers one first arms WhenBoxOpens, whose timer fires inside the box's own event loop and
 * plays the reader. What the box showed is copied into locals there and compared after the call
 * returns, when the box is no longer open.
 */
#include "app/TimedMessageBox.h"

#include "app/ButtonTexts.h"

#include "GbkLiteral.h"
#include "prompt/Prompt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

namespace qw {
namespace {

using test::Gbk;

// Runs `act` on the next message box as soon as it is open.
void WhenBoxOpens(std::function<void(QMessageBox&)> act)
{
    // The timer has no parent and outlives this function; it deletes itself once a box has been
    // found.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        // A modal widget of another kind, or none, leaves the timer running for the next look 10
        // ms later.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Stopped before acting, so that the action runs once even if it handles events
            // itself. The deletion is deferred because this code is still running inside the
            // timer's signal.
            poll->stop();
            poll->deleteLater();
            act(*box);
        }
    });
    poll->start(10);
}

TEST(ShowTimedMessage, ButtonsAndResults)
{
    struct Case
    {
        const char* name;
        // Style 0 offers OK alone, 1 OK and Cancel, 4 Yes and No.
        int style;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton press; // NoButton: press Esc
        int expected;
    };
    // Esc gives the result of the box's refusing button: Cancel for style 1, No for style 4. With
    // OK as the only button, Esc counts as OK.
    const Case cases[] = {
        {"ok box, OK", 0, QMessageBox::Ok, QMessageBox::Ok, Prompt::kOk},
        {"ok box, Esc", 0, QMessageBox::Ok, QMessageBox::NoButton, Prompt::kOk},
        {"ok-cancel, OK", 1, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, Prompt::kOk},
        {"ok-cancel, Cancel", 1, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, Prompt::kCancel},
        {"ok-cancel, Esc", 1, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton, Prompt::kCancel},
        {"yes-no, Yes", 4, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, Prompt::kYes},
        {"yes-no, No", 4, QMessageBox::Yes | QMessageBox::No, QMessageBox::No, Prompt::kNo},
        {"yes-no, Esc", 4, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton, Prompt::kNo},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QString shownText, shownTitle;
        QMessageBox::StandardButtons shownButtons;
        // The locals are captured by reference, which holds because the box is answered before
        // this round of the loop ends.
        WhenBoxOpens([&](QMessageBox& box) {
            shownText = box.text();
            shownTitle = box.windowTitle();
            shownButtons = box.standardButtons();
            if (row.press == QMessageBox::NoButton)
                QTest::keyClick(&box, Qt::Key_Escape);
            else
                box.button(row.press)->click();
        });
        // The 10 second time-out is far longer than a press needs; if no press came, the result
        // would be the time-out's and the row would fail instead of hanging.
        EXPECT_EQ(ShowTimedMessage(Gbk("您的小说:斗破苍穹已更新"), row.style, Gbk("更新提示"), nullptr, 10000),
                  row.expected);
        EXPECT_EQ(shownText, QStringLiteral("您的小说:斗破苍穹已更新"));
        EXPECT_EQ(shownTitle, QStringLiteral("更新提示"));
        EXPECT_EQ(shownButtons, row.buttons);
    }
}

TEST(ShowTimedMessage, ItsButtonsSpeakChinese)
{
    // As the program's start installs them, whatever the desktop's language.
    InstallChineseButtonTexts(*QCoreApplication::instance());
    struct Case
    {
        int style;
        QMessageBox::StandardButton button;
        QString text;
    };
    const Case cases[] = {
        {0, QMessageBox::Ok, QStringLiteral("确定")},     {1, QMessageBox::Ok, QStringLiteral("确定")},
        {1, QMessageBox::Cancel, QStringLiteral("取消")}, {4, QMessageBox::Yes, QStringLiteral("是(&Y)")},
        {4, QMessageBox::No, QStringLiteral("否(&N)")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text.toStdString());
        QString shown;
        WhenBoxOpens([&](QMessageBox& box) {
            // A missing button leaves the text empty, so the comparison fails instead of the test
            // crashing on a null pointer.
            shown = box.button(row.button) ? box.button(row.button)->text() : QString();
            // Esc closes the box in all three styles, so no button of the row has to be pressed.
            QTest::keyClick(&box, Qt::Key_Escape);
        });
        ShowTimedMessage("x", row.style, Text("t"), nullptr, 10000);
        EXPECT_EQ(shown, row.text);
    }
}

TEST(ShowTimedMessage, TextThatLooksLikeMarkupIsShownAsItIs)
{
    for (const char* text : {"<b>斗破苍穹</b>", "<a href=\"file:///etc/passwd\">下载地址</a>", "1 < 2 & 3 > 2"}) {
        SCOPED_TRACE(text);
        // Starts as the wrong format, so the check below also fails when the label isn't found.
        Qt::TextFormat labelFormat = Qt::RichText;
        QString labelText;
        WhenBoxOpens([&](QMessageBox& box) {
            if (const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
                labelFormat = label->textFormat();
                labelText = label->text();
            }
            box.button(QMessageBox::Ok)->click();
        });
        ShowTimedMessage(Gbk(text), 0, Text("t"), nullptr, 10000);
        EXPECT_EQ(labelFormat, Qt::PlainText) << "a guessed format shows markup and makes links clickable";
        EXPECT_EQ(labelText, QString::fromUtf8(text));
    }
}

TEST(ShowTimedMessage, ClosesItselfAfterTheTimeOut)
{
    // No action is armed here, so only the box's own 150 ms limit can end the call.
    EXPECT_EQ(ShowTimedMessage("nobody answers", 1, Text("t"), nullptr, 150), Prompt::kTimedOut);
}

TEST(ShowTimedMessage, DefaultTitleAndOwner)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("main"));
    QString title;
    // Starts as the window, so that a null afterwards must have been read from the box.
    QWidget* parent = &window;
    WhenBoxOpens([&](QMessageBox& box) {
        title = box.windowTitle();
        parent = box.parentWidget();
        box.button(QMessageBox::Ok)->click();
    });
    // Title, owner and time are left to their defaults, so the owner is whatever window the
    // program has visible.
    EXPECT_EQ(ShowTimedMessage("hidden owner"), Prompt::kOk);
    EXPECT_EQ(title, QStringLiteral("友情提醒"));
    EXPECT_EQ(parent, nullptr) << "the program's only window is hidden: no owner";

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    WhenBoxOpens([&](QMessageBox& box) {
        parent = box.parentWidget();
        box.button(QMessageBox::Ok)->click();
    });
    // The same call now finds the shown window and takes it as the owner.
    ShowTimedMessage("visible owner");
    EXPECT_EQ(parent, &window);
}

TEST(FindProcessTopWindow, Rules)
{
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The arguments are a process id and a time limit in which to find a window; the visible
    // window of this process is found.
    EXPECT_EQ(FindProcessTopWindow(::getpid(), 1000), &window);
    EXPECT_EQ(FindProcessTopWindow(::getpid(), 0), nullptr) << "no time to look at any window";
    EXPECT_EQ(FindProcessTopWindow(::getpid() + 1, 1000), nullptr) << "another process";
    window.hide();
    EXPECT_EQ(FindProcessTopWindow(::getpid(), 1000), nullptr);
    // The same hidden window that was just passed over is found once the last argument drops the
    // demand for visibility.
    EXPECT_EQ(FindProcessTopWindow(::getpid(), 1000, false), &window) << "hidden windows count when asked";
}

} // namespace
} // namespace qw

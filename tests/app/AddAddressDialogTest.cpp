// The "添加网址" dialog on the offscreen platform, against loopback sites, with a private
// home's watch list.
#include "app/AddAddressDialog.h"

#include "FileBytes.h"
#include "GbkLiteral.h"
#include "LoopbackHttpServer.h"
#include "RecordingOpener.h"
#include "SilentPlayer.h"
#include "TempHome.h"
#include "TestPeers.h"
#include "WaitUntil.h"
#include "app/BookListView.h"
#include "app/ButtonTexts.h"
#include "app/FirstColumnSelectionDelegate.h"
#include "app/MainWindow.h"
#include "read/BookSourceFile.h"
#include "storage/LocalFileSystem.h"
#include "storage/NativePath.h"
#include "watch/BookSettings.h"
#include "watch/FetchEngine.h"
#include "watch/WatchList.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

namespace qw {
namespace {

using namespace std::chrono_literals;
using test::Gbk;
using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::Reply;

// Gives a test a loopback site that answers every request with the same book page, and a watch
// list file holding kList. Members are initialised in the order they are declared, so kList is
// ready before the constructor body writes it, and site before address asks it for its base.
class AddAddress : public testing::Test
{
protected:
    AddAddress()
        : site([](const RecordedRequest&) {
              return Reply{LoopbackHttpServer::Response(
                  "200 OK", {},
                  "<html><head><meta charset=\"utf-8\"><title>新书_作者_某站</title>"
                  "<meta property=\"og:novel:latest_chapter_name\" content=\"第三章 出发\">"
                  "<meta property=\"og:novel:update_time\" content=\"2026-12-16 10:00\"></head></html>")};
          })
    {
        // An ofstream makes no folders, so the parent must exist first. Truncating drops what an
        // earlier test left in the list, and binary mode keeps the CR LF bytes that the
        // comparisons count on.
        std::filesystem::create_directories(std::filesystem::path(ListPath()).parent_path());
        std::ofstream(ListPath(), std::ios::binary | std::ios::trunc) << kList;
    }

    static std::string ListPath() { return NativePath(WatchListFile()); }
    // Reads in the dialog and waits for the answer.
    static void ReadIn(AddAddressDialog& dialog)
    {
        // Reading() turns false after a failed read as well, so a test that needs the page must
        // check the name or the message. When the wait runs out, the ASSERT leaves only this
        // helper and the test goes on after the call.
        dialog.Read();
        ASSERT_TRUE(test::WaitUntil([&] { return !dialog.Reading(); }, 10s));
    }

    // A GBK list with CR LF line ends, the way the program writes it.
    const std::string kList = Gbk("旧书--http://127.0.0.1:1/info/1\r\n另一本--http://127.0.0.1:1/info/2\r\n");
    LoopbackHttpServer site;
    const std::string address = site.Base() + "/book/3";
};

// The clipboard is set before each dialog is made, because the field is already filled when the
// constructor returns. An address between blanks is trimmed; plain words and a file address leave
// the field empty.
TEST_F(AddAddress, TheClipboardFillsTheAddressWhenItHoldsOne)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("  https://novels.test/book/9 "));
    AddAddressDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("添加网址"));
    EXPECT_EQ(dialog.AddressField()->text(), QStringLiteral("https://novels.test/book/9"));
    QGuiApplication::clipboard()->setText(QStringLiteral("just some words"));
    AddAddressDialog other;
    EXPECT_EQ(other.AddressField()->text(), QString());
    QGuiApplication::clipboard()->setText(QStringLiteral("file:///etc/passwd"));
    AddAddressDialog local;
    EXPECT_EQ(local.AddressField()->text(), QString()) << "only http and https";
}

// The site's title 新书_作者_某站 is cut at its first underscore, which leaves 新书 as the name. The
// dialog works in Unicode while the list is GBK, so the bytes on disk and the title read back are
// both compared with Gbk text.
TEST_F(AddAddress, AGoodReadAddsTheBookToAGbkListByteForByte)
{
    AddAddressDialog dialog(nullptr, QString::fromStdString(address));
    ReadIn(dialog);
    EXPECT_EQ(dialog.NameField()->text(), QStringLiteral("新书")) << "the title up to its first separator";
    EXPECT_EQ(dialog.Message(), QStringLiteral("由网页信息读取"));
    ASSERT_TRUE(dialog.Add()) << dialog.Message().toStdString();
    EXPECT_EQ(test::ReadAll(ListPath()), kList + Gbk("新书--") + address + "\r\n");
    const std::vector<WatchedBook> books = ReadWatchList();
    ASSERT_EQ(books.size(), 3u);
    EXPECT_EQ(books[2].title, Gbk("新书"));
}

TEST_F(AddAddress, ItReadsAtAGlance)
{
    AddAddressDialog dialog(nullptr, QStringLiteral("127.0.0.1:1/book/3"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_GE(dialog.width(), 450);
    // Labels are picked by their closing full-width colon and sorted, because findChildren follows
    // the object tree and not the layout. QString compares by code unit, so the expected order is
    // 书 (U+4E66), 最 (U+6700), 网 (U+7F51).
    QStringList labels;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        if (label->text().endsWith(QStringLiteral("：")))
            labels << label->text();
    labels.sort();
    EXPECT_EQ(labels, QStringList({QStringLiteral("书名："), QStringLiteral("最新章节："), QStringLiteral("网址：")}));
    EXPECT_FALSE(dialog.AddButton()->isEnabled()) << "nothing to add before a read was tried";
    // This read is meant to fail. Even so it completes the address with a scheme and unlocks the
    // Add button, which the next two checks rely on.
    ReadIn(dialog);
    EXPECT_EQ(dialog.AddressField()->text(), QStringLiteral("https://127.0.0.1:1/book/3")) << "no scheme: https";
    EXPECT_TRUE(dialog.AddButton()->isEnabled()) << "a failed read may still be added, after a warning";

    // Five kinds give four texts: Source and SourceToc share one, and the name a layer carries,
    // such as 甲站, does not show in its text.
    const struct
    {
        ReadingLayer layer;
        QString says;
    } layers[] = {
        {{LayerKind::Tags}, QStringLiteral("由网页信息读取")},
        {{LayerKind::Source, "甲站"}, QStringLiteral("由书源读取")},
        {{LayerKind::SourceToc, "甲站"}, QStringLiteral("由书源读取")}, // it read the source's table
        {{LayerKind::Rule, "www.example.com"}, QStringLiteral("由站点规则读取")},
        {{LayerKind::BuiltIn}, QStringLiteral("由内置规则读取")},
    };
    for (const auto& row : layers)
        EXPECT_EQ(AddAddressDialog::LayerText(row.layer), row.says) << row.layer.Id();
}

// What Return does depends on the dialog's state: before a read it reads the page, after a good
// read it adds the book and closes. The list is compared after both presses, since the first must
// leave the file alone.
TEST_F(AddAddress, ReturnReadsThenAddsAndEscapeCancels)
{
    AddAddressDialog dialog(nullptr, QString::fromStdString(address));
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Return);
    // Reading() is false after a failed read too, so the filled name is awaited as the sign that
    // the page came through.
    ASSERT_TRUE(test::WaitUntil([&] { return !dialog.Reading() && !dialog.NameField()->text().isEmpty(); }, 10s));
    EXPECT_EQ(test::ReadAll(ListPath()), kList) << "Return read the page; nothing is added yet";
    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(test::ReadAll(ListPath()), kList + Gbk("新书--") + address + "\r\n");

    AddAddressDialog other(nullptr, QStringLiteral("https://novels.test/9"));
    other.show();
    QTest::keyClick(&other, Qt::Key_Escape);
    // Rejected is also the result a new QDialog starts with, so this check alone cannot show that
    // Escape worked; the hidden window below does.
    EXPECT_EQ(other.result(), QDialog::Rejected);
    EXPECT_FALSE(other.isVisible());
}

// The listed name is tried with a new address, and the listed address with a new name.
// AddBooksToWatchList checks names first, so keeping the listed name would hide the refusal of the
// address.
TEST_F(AddAddress, ANameOrAnAddressAlreadyListedIsRefused)
{
    AddAddressDialog dialog(nullptr, QString::fromStdString(address));
    ReadIn(dialog);
    dialog.NameField()->setText(QStringLiteral("旧书"));
    EXPECT_FALSE(dialog.Add());
    EXPECT_TRUE(dialog.Message().contains(QStringLiteral("书名已在列表中"))) << dialog.Message().toStdString();

    dialog.NameField()->setText(QStringLiteral("全新"));
    dialog.AddressField()->setText(QStringLiteral("http://127.0.0.1:1/info/2"));
    // The new address is read before it is added, and this read fails, so the first Add only
    // warns. The second goes on to the list and finds the address there; a single Add would not
    // reach that refusal.
    ReadIn(dialog);
    EXPECT_FALSE(dialog.Add()) << "warned first: that page could not be read";
    EXPECT_FALSE(dialog.Add());
    EXPECT_TRUE(dialog.Message().contains(QStringLiteral("网址已在列表中"))) << dialog.Message().toStdString();
    EXPECT_EQ(test::ReadAll(ListPath()), kList) << "the list is left as it was";
}

TEST_F(AddAddress, ALineThatWouldNotReadBackOrAListThatIsNotTextAddsNothingAndSaysWhy)
{
    // The list member holds the file's bytes before the attempt and also what must be there after
    // it. The says member is a part of the message that tells one refusal from the other.
    struct Case
    {
        const char* name;
        QString title;
        std::string list;
        QString says;
    };
    // 旧书--外传 would read back with the title 旧书, because a title ends at the first "--". The zero
    // byte needs its explicit length of 1: a literal taken as a C string ends at its first zero
    // and would add nothing.
    const Case cases[] = {
        {"a name read from a page with -- in it", QStringLiteral("旧书--外传"), kList, QStringLiteral("书名不能含有")},
        {"a list with a zero byte", QStringLiteral("全新"), kList + std::string("\0", 1) + Gbk("丙--http://x/3"),
         QStringLiteral("零字节")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Replaces the list that the fixture wrote, or the one the case before left.
        std::ofstream(ListPath(), std::ios::binary | std::ios::trunc) << row.list;
        AddAddressDialog dialog(nullptr, QString::fromStdString(address));
        ReadIn(dialog);
        dialog.NameField()->setText(row.title);
        EXPECT_FALSE(dialog.Add());
        EXPECT_TRUE(dialog.Message().contains(row.says)) << dialog.Message().toStdString();
        EXPECT_EQ(test::ReadAll(ListPath()), row.list) << "the list is left as it was";
    }
}

TEST_F(AddAddress, APageThatCannotBeReadIsAddedOnlyAfterAWarning)
{
    // A port without a listener makes the read end in a refused connection, which the message has
    // to name.
    const std::string dead = "http://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/book/4";
    AddAddressDialog dialog(nullptr, QString::fromStdString(dead));
    ReadIn(dialog);
    EXPECT_TRUE(dialog.Message().contains(QStringLiteral("读取失败：网站拒绝连接"))) << dialog.Message().toStdString();
    dialog.NameField()->setText(QStringLiteral("无法读取的书"));
    // The same call has two outcomes in turn: the first returns false with a warning and leaves
    // the file untouched, the second writes the line. The name is typed by hand because no page
    // supplied one.
    EXPECT_FALSE(dialog.Add());
    EXPECT_TRUE(dialog.Message().contains(QStringLiteral("再按“添加”仍然添加"))) << dialog.Message().toStdString();
    EXPECT_EQ(test::ReadAll(ListPath()), kList);
    EXPECT_TRUE(dialog.Add());
    EXPECT_EQ(test::ReadAll(ListPath()), kList + Gbk("无法读取的书--") + dead + "\r\n");
}

TEST_F(AddAddress, ALinkDroppedOnTheWindowOpensTheDialog)
{
    test::RecordingOpener opener;
    test::SilentPlayer player;
    MainWindow window(opener, player);
    // The drag events only borrow the mime data, so the test owns it and deletes it once both
    // events are done.
    auto* mime = new QMimeData;
    mime->setUrls({QUrl(QString::fromStdString(address))});
    // Straight to the window's own handlers, as the drag machinery would hand them over.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    // QWidget declares event as protected, but it is public in QObject. Calling through the base
    // makes it reachable, and since it is virtual the window's own handling still runs.
    static_cast<QObject&>(window).event(&enter);
    EXPECT_TRUE(enter.isAccepted()) << "the window takes a link";
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject&>(window).event(&drop);
    // The dialog is looked up as a child of the window as soon as the drop has returned. A drop
    // that ran the dialog in a nested event loop would hold the test up before this line.
    auto* dialog = window.findChild<AddAddressDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->AddressField()->text(), QString::fromStdString(address));
    dialog->close();
    delete mime;

    QMimeData text;
    text.setText(QStringLiteral("not an address"));
    // The events above carried a list of URLs. AddressIn must also accept plain text that is an
    // address, and give an empty string for other words.
    EXPECT_EQ(MainWindow::AddressIn(text), QString());
    text.setText(QString::fromStdString(address));
    EXPECT_EQ(MainWindow::AddressIn(text), QString::fromStdString(address));
    // The menu item sits right below "添加小说".
    const QList<QAction*> items = window.SettingsMenu().actions();
    // Ends the test when the menu is too short, before the indexing below could run past its end.
    ASSERT_GE(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("添加小说"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("添加网址…"));
}

TEST(ImportSources, AFileDroppedOnTheWindowIsMergedIntoTheSourcesFileAndTheReaderToldHowItWent)
{
    const std::filesystem::path folder = std::filesystem::path(NativePath(BookSourcesFile())).parent_path();
    std::filesystem::create_directories(folder);
    const std::string target = NativePath(BookSourcesFile());
    std::ofstream(target, std::ios::binary | std::ios::trunc)
        << R"([{"bookSourceUrl":"http://a.test","bookSourceName":"old","ruleBookInfo":{"lastChapter":"tag.a@text"}}])";
    const std::string file = (folder / "shared sources.json").string();
    // The first source has the bookSourceUrl of the stored one and replaces it, the second is new:
    // 1 stored and 2 brought make 2, not 3. The second has a script for its rule, so it counts as
    // unusable, and the tags in its name would show up as bold type if the box read names as
    // markup.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << R"([{"bookSourceUrl":"http://a.test","bookSourceName":"new","ruleBookInfo":{"lastChapter":"tag.b@text"}},)"
        << R"({"bookSourceUrl":"http://b.test","bookSourceName":"<b>js</b>","ruleBookInfo":{"lastChapter":"@js:1"}}])";

    test::RecordingOpener opener;
    test::SilentPlayer player;
    MainWindow window(opener, player);
    // The popup's item sits right below "添加网址…".
    const QList<QAction*> items = window.SettingsMenu().actions();
    ASSERT_GE(items.size(), 3);
    EXPECT_EQ(items[1]->text(), QStringLiteral("添加网址…"));
    EXPECT_EQ(items[2], &window.ImportSourcesItem());
    EXPECT_EQ(items[2]->text(), QStringLiteral("导入书源…"));

    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject&>(window).event(&enter);
    EXPECT_TRUE(enter.isAccepted()) << "the window takes a source file";
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject&>(window).event(&drop);
    auto* box = window.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText) << "a name from the file is never markup";
    // The box was built before these texts were installed, so its button has to be made again to
    // take them up.
    InstallChineseButtonTexts(*QCoreApplication::instance()); // as the program's start does
    box->setStandardButtons(QMessageBox::Ok);                 // made again, in the reader's words
    EXPECT_EQ(box->button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    // A source that cannot be used is still imported: the box counts 2 with 1 usable, and the
    // merged file below holds both.
    EXPECT_EQ(box->text(), QStringLiteral("导入了 2 个书源，其中 1 个可以使用。\n\n不能使用的书源：\n<b>js</b>："
                                          "lastChapter: needs a script"));
    box->close();
    delete mime;
    const BookSources merged = BookSources::Parse(test::ReadAll(target));
    ASSERT_EQ(merged.Sources().size(), 2u);
    EXPECT_EQ(merged.Sources()[0].name, "new") << "replaced by its bookSourceUrl";

    // A file that is no source file changes nothing, and says why.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "not json";
    // Taken after the first import, so it is the merged file that the refused import must leave
    // byte for byte.
    const std::string before = test::ReadAll(target);
    EXPECT_TRUE(
        window.ImportBookSourcesFrom(QString::fromStdString(file)).startsWith(QStringLiteral("没有导入书源：")));
    EXPECT_EQ(test::ReadAll(target), before);
    QMimeData other;
    other.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/picture.png"))});
    EXPECT_EQ(MainWindow::SourceFileIn(other), QString());
}

TEST(ImportShelf, AShelfDroppedOnTheWindowIsImportedOffItsThreadAndSummedUpInABoxThatHoldsNothingUp)
{
    // Declared first and so destroyed last: the home outlives the window that works in it.
    test::TempHome home;
    const std::string folder = home.Path() + "/Documents/vorlix/soft/Quillmark";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/小说配置.txt", std::ios::binary) << "old--http://127.0.0.1:1/old\r\n";
    const std::string shelf = home.Path() + "/bookshelf.json";
    // Nine Gates has canUpdate false and so arrives paused. Local, with a file path and the origin
    // loc_book, is counted as a local book and not added. With the old book already listed, that
    // makes two rows.
    std::ofstream(shelf, std::ios::binary)
        << R"([{"name":"Nine Gates","bookUrl":"http://127.0.0.1:1/b/42","origin":"x","type":8,"canUpdate":false},)"
        << R"({"name":"Local","bookUrl":"/sdcard/a.txt","origin":"loc_book","type":264}])";
    const std::string sources = home.Path() + "/sources.json";
    // The search rule here has a bookUrl key of its own, so finding that word somewhere in a file
    // is not enough to call it a shelf.
    std::ofstream(sources, std::ios::binary) << R"([{"bookSourceUrl":"x","ruleSearch":{"bookUrl":"a@href"}}])";

    test::RecordingOpener opener;
    test::SilentPlayer player;
    MainWindow window(opener, player);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(window.OnMainWindowCreated());
    // The popup's item sits right below "导入书源…".
    const QList<QAction*> items = window.SettingsMenu().actions();
    // Found by its action and not by a fixed index, so items added above it do not upset the
    // check.
    const auto sourcesItem = std::find(items.begin(), items.end(), &window.ImportSourcesItem());
    ASSERT_NE(sourcesItem, items.end());
    EXPECT_EQ(*(sourcesItem + 1), &window.ImportShelfItem());
    EXPECT_EQ(window.ImportShelfItem().text(), QStringLiteral("导入书架…"));

    // What a file holds, not its name, tells a shelf from sources.
    const auto carrying = [](const std::string& path) {
        // Returns a raw pointer that the callers put into a unique_ptr at once, since the events
        // below only borrow the data.
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        return mime;
    };
    std::unique_ptr<QMimeData> sourcesMime(carrying(sources));
    EXPECT_EQ(MainWindow::ShelfFileIn(*sourcesMime), QString());
    // The test does not write this zip, yet it is accepted: for a zip the path is enough.
    std::unique_ptr<QMimeData> zipMime(carrying(home.Path() + "/backup2026-12-17.zip"));
    EXPECT_FALSE(MainWindow::ShelfFileIn(*zipMime).isEmpty());

    std::unique_ptr<QMimeData> mime(carrying(shelf));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject&>(window).event(&enter);
    EXPECT_TRUE(enter.isAccepted()) << "the window takes a shelf";
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject&>(window).event(&drop);
    ASSERT_NE(window.ShelfImportBox(), nullptr);
    // The drop handler has already returned, so an import still running here shows that the
    // handler did not wait for it.
    EXPECT_TRUE(window.ShelfImportRunning()) << "the import runs off the window's thread";
    EXPECT_EQ(window.ShelfImportBox()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(window.ShelfImportBox()->isModal());
    // qWaitFor keeps handling the window's events while it waits; a plain sleep would hold up the
    // thread the window lives on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.ShelfImportRunning(); }, 10000));
    const QString summary = window.ShelfImportBox()->text();
    EXPECT_TRUE(summary.contains(QStringLiteral("添加了 1 本（其中 1 本暂停追更）"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("本地书籍：1 本"))) << summary.toStdString();
    EXPECT_TRUE(window.ShelfImportBox()->isVisible());

    // The imported book's row comes, paused and grey; the popup resumes it and pauses it again.
    BookListView& list = window.BookList();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.RowCount() == 2; }, 10000));
    // Row 0 is the old book and row 1 the imported one. The row and its pause are awaited one
    // after the other, so the checks below do not run between the two.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Engine()->PausedOfRow(1); }, 10000));
    EXPECT_TRUE(list.RowMarkedFailed(1));
    EXPECT_EQ(FirstColumnSelectionDelegate::Placeholder(list.model()->index(1, BookTable::ChapterColumn)),
              QStringLiteral("已暂停"));
    EXPECT_FALSE(window.Engine()->PausedOfRow(0));
    // Sends by hand the signal a menu gives before it opens, so that the item's text is brought up
    // to date for the current row without a popup on the screen.
    const auto menuText = [&] {
        Q_EMIT window.SettingsMenu().aboutToShow();
        return window.PauseBookItem().text();
    };
    const auto removeItem = std::find(items.begin(), items.end(), &window.RemoveBookItem());
    ASSERT_NE(removeItem, items.end());
    EXPECT_EQ(*(removeItem + 1), &window.PauseBookItem()) << "right after 删除本书";
    // The pause item acts on the list's current row, so the row is chosen before the text is read
    // or the item triggered.
    list.setCurrentItem(list.topLevelItem(1));
    EXPECT_EQ(menuText(), QStringLiteral("恢复追更"));
    window.PauseBookItem().trigger();
    EXPECT_FALSE(window.Engine()->PausedOfRow(1));
    EXPECT_EQ(menuText(), QStringLiteral("暂停追更"));
    list.setCurrentItem(list.topLevelItem(0));
    window.PauseBookItem().trigger();
    EXPECT_TRUE(window.Engine()->PausedOfRow(0));
    EXPECT_TRUE(list.RowMarkedFailed(0));
    // Read back from disk, so the pause is shown to be saved and not only held by the engine.
    // Settings are keyed by the book's address, and at throws when an entry is missing, which
    // fails the test. Resuming keeps the imported book's entry, with paused now false.
    const BookSettings settings = LoadBookSettingsFrom(LocalFiles(), NativePath(BookSettingsFile()));
    EXPECT_TRUE(settings.at("http://127.0.0.1:1/old").paused);
    EXPECT_FALSE(settings.at("http://127.0.0.1:1/b/42").paused);
    EXPECT_EQ(settings.at("http://127.0.0.1:1/b/42").origin, "x") << "the rest of its setting stays";
}

} // namespace
} // namespace qw

/*
 * Checks how a skin number is chosen, stored and drawn, with a temporary home folder holding the
 * settings and the library file. A test puts bytes in the library's place, then calls ApplySkin or
 * starts a whole MainWindow, and reads the outcome from the application's style sheet and from the
 * stored setting. The two can differ: a number may be stored while the default look stays.
 * Messages go into a list instead of on the screen. The last test renders real widgets and
 * compares their pixels.
 */
#include "app/WindowSkin.h"

#include "GbkLiteral.h"
#include "RecordingOpener.h"
#include "SilentPlayer.h"
#include "TempHome.h"
#include "app/BookListView.h"
#include "app/MainWindow.h"
#include "app/SkinEngine.h"
#include "resources/BuiltInSkins.h"
#include "storage/ProgramSettings.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qw {
namespace {

using test::Gbk;

class Skins : public testing::Test
{
protected:
    // The style sheet that ShownSkin reads belongs to the application object, which outlives the
    // fixture, so a skin left attached would carry over into the next test.
    void TearDown() override { SkinH_Detach(); }

    std::string SystemFolder() const { return home.Path() + "/.local/share/quillwatch/system"; }
    std::string Library() const { return SystemFolder() + "/SkinH_EL.dll"; }
    // Replaces the whole file on each call. The folder comes first because a stream does not
    // create one, and the temporary stream is closed at the end of its statement, so the bytes are
    // on disk before the engine reads them.
    void PutLibrary(const std::string& bytes) const
    {
        std::filesystem::create_directories(SystemFolder());
        std::ofstream(Library(), std::ios::binary) << bytes;
    }
    // The skin the program is drawn with now: its number, or 0 for the default look.
    static int ShownSkin()
    {
        const QString sheet = qApp->styleSheet();
        for (int number = 1; number <= kBuiltInSkinCount; ++number) {
            // The colon is part of the search so that number 1 does not match the marker of skin
            // 10 to 13.
            if (sheet.contains(QStringLiteral("/* Skin %1:").arg(number)))
                return number;
        }
        return 0;
    }
    Text Stored() const { return ReadProgramSetting(Gbk("皮肤序号")); }

    test::TempHome home;
    std::vector<std::pair<Text, Text>> messages;
    // Captures the fixture itself, so a window holding this callback must not outlive it; the
    // windows here are locals of the test bodies.
    PlainMessage record = [this](TextView text, TextView title) { messages.emplace_back(text, title); };
};

TEST(LeadingNumber, Table)
{
    // Leading blanks and one sign are accepted, text without digits gives 0, and a number too
    // large for an int stops at INT_MAX instead of wrapping.
    const std::pair<const char*, int> cases[] = {{"7", 7},   {" -5x", -5}, {"+3", 3}, {"\t12 ", 12},
                                                 {"abc", 0}, {"", 0},      {"-", 0},  {"99999999999999999", INT_MAX}};
    for (const auto& [text, number] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(LeadingNumber(text), number);
    }
}

TEST_F(Skins, NumberRules)
{
    PutLibrary(std::string(BuiltInSkinLibrary()));
    struct Case
    {
        const char* name;
        const char* stored; // before the call; null: nothing stored
        // Empty means that the stored number is used; a given number takes precedence over it.
        std::optional<int> number;
        std::optional<bool> advance;
        int shown;
    };
    // Advancing comes before the range check: 12 becomes 13 and stays, 13 becomes 14 and falls
    // back to 1. With nothing stored the start is 0, so advancing gives 1, not 2.
    const Case cases[] = {
        {"13 and advance wraps to 1", nullptr, 13, true, 1},
        {"12 and advance is 13", nullptr, 12, true, 13},
        {"0 is 1", nullptr, 0, std::nullopt, 1},
        {"-5 is 1", nullptr, -5, std::nullopt, 1},
        {"14 is 1", nullptr, 14, std::nullopt, 1},
        {"fresh settings: 0 becomes 1", nullptr, std::nullopt, std::nullopt, 1},
        {"fresh settings with advance: 1", nullptr, std::nullopt, true, 1},
        {"stored 7", "7", std::nullopt, std::nullopt, 7},
        {"stored 7 with advance", "7", std::nullopt, true, 8},
        {"stored text that is no number", "skin", std::nullopt, std::nullopt, 1},
        {"the given number wins", "7", 9, std::nullopt, 9},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row ends with a number stored, so the settings are wiped first; otherwise a "fresh
        // settings" row would read the number of the row before it. The library lies in another
        // folder and survives this.
        std::filesystem::remove_all(home.Path() + "/Documents/vorlix");
        if (row.stored)
            WriteProgramSetting(Gbk("皮肤序号"), row.stored);
        EXPECT_TRUE(ApplySkin(row.advance, row.number, record));
        EXPECT_EQ(ShownSkin(), row.shown);
        // The corrected number is what gets stored: a given 14 is kept as "1".
        EXPECT_EQ(Stored(), std::to_string(row.shown));
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(Skins, FirstStartWritesTheLibrarySecondStartShowsSkinNine)
{
    test::RecordingOpener opener;
    test::SilentPlayer player;
    {
        // The inner block destroys the first window before the second is made, as when the program
        // is closed and started again.
        MainWindow first(opener, player);
        first.SetPlainMessage(record);
        EXPECT_TRUE(first.OnMainWindowCreated());
    }
    EXPECT_EQ(ShownSkin(), 0) << "no skin until the next start";
    EXPECT_TRUE(std::filesystem::is_regular_file(Library()));
    EXPECT_EQ(Stored(), "9");

    MainWindow second(opener, player);
    second.SetPlainMessage(record);
    EXPECT_TRUE(second.OnMainWindowCreated());
    EXPECT_EQ(ShownSkin(), 9);
    EXPECT_TRUE(messages.empty());
    // Reads the raw file, not the settings function, so that the key is checked as GBK bytes on
    // disk.
    const std::string settings = home.Path() + "/Documents/vorlix/soft/app_tests/app_tests.ini";
    std::ifstream in(settings, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(content.find(Gbk("皮肤序号=9")), std::string::npos);
}

TEST_F(Skins, AnUnwritableSystemFolderEndsTheProgramFirst)
{
    std::filesystem::create_directories(home.Path() + "/.local/share/quillwatch");
    // A plain file at the folder's path makes creating the folder fail whatever rights the test
    // runs with, where removed permissions would not stop an administrator.
    std::ofstream(SystemFolder()) << "a file where the folder should be";
    test::RecordingOpener opener;
    test::SilentPlayer player;
    MainWindow window(opener, player);
    window.SetPlainMessage(record);
    EXPECT_FALSE(window.OnMainWindowCreated());
    // Must be an ASSERT, since the next lines index the first message.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, Gbk("皮肤加载失败，第一次使用请先用管理员运行"));
    EXPECT_EQ(messages[0].second, Gbk("提示"));
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "/Documents/vorlix/soft/Quillmark")) << "no later step ran";
    EXPECT_EQ(Stored(), "") << "the number is not stored";
    EXPECT_EQ(window.BookList().topLevelItemCount(), 0);
}

TEST_F(Skins, ABrokenLibraryLeavesTheDefaultLook)
{
    std::string tampered(BuiltInSkinLibrary());
    // Changes one byte and keeps the length, so only a check of the content can tell this library
    // from the real one. The choice between two characters guarantees a real change.
    tampered.back() = tampered.back() == ';' ? ' ' : ';';
    for (const std::string& library : {std::string("not a library"), std::string(), tampered}) {
        SCOPED_TRACE(library.size());
        PutLibrary(library);
        // A library that is refused does not count as a failure: the call still succeeds and the
        // number is stored, only the look stays the default.
        EXPECT_TRUE(ApplySkin(std::nullopt, 9, record));
        EXPECT_EQ(ShownSkin(), 0);
        EXPECT_EQ(Stored(), "9");
    }
    EXPECT_EQ(SkinH_AttachRes(reinterpret_cast<const unsigned char*>("x"), 1, "", 0, 0, 0), 1)
        << "nothing without an attached library";
}

TEST(BuiltInSkins, ThirteenSkinsInTheEngineFormat)
{
    for (int number = 1; number <= kBuiltInSkinCount; ++number) {
        SCOPED_TRACE(number);
        const std::string_view skin = BuiltInSkin(number);
        EXPECT_TRUE(skin.starts_with(".SHE1\n"));
        EXPECT_NE(skin.find("selection-background-color"), std::string_view::npos) << "the selection stays visible";
    }
    EXPECT_TRUE(BuiltInSkin(0).empty());
    // The first number past the end while there are thirteen skins; adding one means changing this
    // and the wrap-around rows in NumberRules.
    EXPECT_TRUE(BuiltInSkin(14).empty());
}

// How far apart two images are: the sum of their pixels' colour differences.
long long Difference(const QImage& a, const QImage& b)
{
    // A negative result makes the "greater than 0" checks fail, so images of unequal size cannot
    // pass as merely different.
    if (a.size() != b.size())
        return -1;
    long long sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            // Transparency is left out. Pixels (10, 20, 30) and (13, 20, 25) add 3 + 0 + 5 = 8.
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
        }
    return sum;
}

TEST_F(Skins, EveryStateIsDrawnApartUnderEverySkin)
{
    PutLibrary(std::string(BuiltInSkinLibrary()));
    ASSERT_EQ(SkinH_Attach(), 0);
    for (int skin = 1; skin <= kBuiltInSkinCount; ++skin) {
        SCOPED_TRACE("skin " + std::to_string(skin));
        const std::string_view she = BuiltInSkin(skin);
        // Has to succeed before anything is drawn, or the checks below would judge the look of the
        // previous skin.
        ASSERT_EQ(SkinH_AttachRes(reinterpret_cast<const unsigned char*>(she.data()), static_cast<int>(she.size()),
                                  nullptr, 0, 0, 0),
                  0);
        // The same text in each item, so only the state tells them apart.
        QMenu menu;
        QAction* plain = menu.addAction(QStringLiteral("开机启动"));
        QAction* disabled = menu.addAction(QStringLiteral("开机启动"));
        disabled->setEnabled(false);
        QAction* off = menu.addAction(QStringLiteral("开机启动"));
        off->setCheckable(true);
        QAction* on = menu.addAction(QStringLiteral("开机启动"));
        on->setCheckable(true);
        on->setChecked(true);
        menu.popup(QPoint(0, 0));
        // popup() returns at once, so the test waits until the menu is really on screen before
        // taking its picture.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        const QImage drawn = menu.grab().toImage();
        const auto item = [&](QAction* action) { return drawn.copy(menu.actionGeometry(action)); };
        // Rows of one height: the checkable rows may be wider only by their box.
        const auto left = [&](QAction* action) {
            const QRect row = menu.actionGeometry(action);
            // A strip of fixed width gives each row the same image size and covers the left edge,
            // where the check box is drawn.
            return drawn.copy(QRect(row.left(), row.top(), 28, row.height()));
        };
        EXPECT_GT(Difference(item(plain), item(disabled)), 0) << "a disabled item looks disabled";
        EXPECT_GT(Difference(left(plain), left(off)), 0) << "an unchecked item shows its box";
        EXPECT_GT(Difference(left(off), left(on)), 0) << "checked and unchecked are apart";
        menu.close();

        QDialog dialog;
        auto* normal = new QPushButton(QStringLiteral("确定"), &dialog);
        auto* preferred = new QPushButton(QStringLiteral("确定"), &dialog);
        preferred->setDefault(true);
        // Push buttons in a dialog are auto-default from the start and could take over the default
        // look, leaving nothing to compare.
        normal->setAutoDefault(false);
        // Both buttons get the same size and text, so the default state is the only difference
        // left.
        normal->setGeometry(10, 10, 90, 30);
        preferred->setGeometry(10, 50, 90, 30);
        dialog.resize(120, 90);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_GT(Difference(normal->grab().toImage(), preferred->grab().toImage()), 0)
            << "the default button is drawn apart";
    }
}

} // namespace
} // namespace qw

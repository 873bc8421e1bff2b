/*
 * Checks how show-mode numbers map to show commands, what reaches the opener when a file is
 * opened, and how the desktop opener treats existing and missing files. The first two tests need
 * no desktop: a recording opener keeps the request for inspection. The last one puts a handler of
 * its own in front of QDesktopServices, so no program starts and the address can be read back.
 */
#include "app/OpenWithShell.h"

#include "GbkLiteral.h"
#include "RecordingOpener.h"
#include "TempHome.h"
#include "app/DesktopShellOpener.h"
#include "storage/NativePath.h"

#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <gtest/gtest.h>

#include <fstream>

namespace qw {
namespace test {

// Receives the file addresses QDesktopServices would pass to the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void Open(const QUrl& url) { opened.append(url); }
};

} // namespace test

namespace {

using test::Gbk;

TEST(OpenWithShell, ShowModeTable)
{
    struct Case
    {
        int showMode;
        ShellOpener::ShowCommand expected;
    };
    // Modes 1, 2 and 3 have commands of their own; 0, 4 and the negative -1 all come out as
    // ShowNormal.
    const Case cases[] = {
        {0, ShellOpener::ShowNormal},    {1, ShellOpener::Hide},       {2, ShellOpener::ShowMinNoActive},
        {3, ShellOpener::ShowMaximized}, {4, ShellOpener::ShowNormal}, {-1, ShellOpener::ShowNormal},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.showMode);
        EXPECT_EQ(ShowCommandFor(row.showMode), row.expected);
    }
}

TEST(OpenWithShell, HandsOnANativePath)
{
    test::RecordingOpener opener;
    // The path goes in as GBK with backslashes and must come out as UTF-8 with forward slashes.
    OpenWithShell(Gbk("\\home\\读者\\小说配置.txt"), Gbk("参数"), 3, opener);
    ASSERT_EQ(opener.requests.size(), 1u);
    EXPECT_EQ(opener.requests[0].path, "/home/读者/小说配置.txt");
    EXPECT_EQ(opener.requests[0].parameters, "参数");
    EXPECT_EQ(opener.requests[0].show, ShellOpener::ShowMaximized);
}

TEST(DesktopShellOpener, OpensExistingFilesOnlyAndSilently)
{
    test::TempHome home;
    test::UrlCatcher catcher;
    // Qt calls the handler by its name, so Open must stay a slot that takes a QUrl.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
    const std::string existing = home.Path() + "/小说配置.txt";
    std::ofstream(existing) << "x";

    DesktopShellOpener opener;
    EXPECT_TRUE(opener.OpenFile(existing, "", ShellOpener::ShowNormal));
    EXPECT_FALSE(opener.OpenFile(home.Path() + "/missing.txt", "", ShellOpener::ShowNormal));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    // One address after two calls shows that the missing file never got as far as the desktop.
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0].toLocalFile().toStdString(), existing);
}

} // namespace
} // namespace qw

#include "OpenWithShellTest.moc"

// `quillwatch --import FILE`: the shelf import without a window, as scripts run it. It needs
// no display, prints the summary, and its exit status says whether anything was imported.
#include "TempHome.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qw {
namespace {

TEST(ImportCommand, PrintsTheSummaryAndSaysByItsStatusWhetherAnythingWasImported)
{
    test::TempHome home;
    const std::string shelf = home.Path() + "/bookshelf.json";
    std::ofstream(shelf, std::ios::binary)
        << R"([{"name":"Nine Gates","bookUrl":"https://n.example/b/42","origin":"x","latestChapterTitle":"Ch 310"}])";
    const std::string old = home.Path() + "/myBookShelf.json";
    std::ofstream(old, std::ios::binary) << R"([{"noteUrl":"https://n.example/b/42","tag":"x"}])";
    struct Row
    {
        const char* name;
        QStringList arguments;
        int status;
        std::string printed; ///< a line the output holds
    };
    const Row rows[] = {
        {"a shelf", {QStringLiteral("--import"), QString::fromStdString(shelf)}, 0, "添加了 1 本"},
        {"the same shelf again", {QStringLiteral("--import"), QString::fromStdString(shelf)}, 0, "已在列表中 1 本"},
        {"an old backup",
         {QStringLiteral("--import"), QString::fromStdString(old)},
         1,
         "没有导入书架：Legado 2.x backup: import it in Legado 3 via *import old data*, then back up again."},
        {"no such file",
         {QStringLiteral("--import"), QString::fromStdString(home.Path() + "/none.zip")},
         1,
         "没有导入书架：无法读取文件"},
        {"no file named", {QStringLiteral("--import")}, 2, ""},
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(display));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUILLWATCH_PROGRAM), row.arguments);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), row.status);
        const std::string out = process.readAllStandardOutput().toStdString();
        EXPECT_NE(out.find(row.printed), std::string::npos) << out;
    }
    std::ifstream list(home.Path() + "/Documents/vorlix/soft/Quillmark/小说配置.txt", std::ios::binary);
    const std::string lines((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
    EXPECT_EQ(lines, "Nine Gates--https://n.example/b/42\r\n");
}

} // namespace
} // namespace qw

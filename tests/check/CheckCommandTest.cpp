// quillwatch-check against two loopback sites with different markups, beside the window's
// own engine: the command prints the chapter the window shows, and its exit codes hold.
#include "GbkLiteral.h"
#include "LoopbackHttpServer.h"
#include "MemoryBookTable.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "read/SiteRules.h"
#include "text/CodePage.h"
#include "watch/FetchEngine.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace qw {
namespace {

using test::Gbk;
using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::Reply;

struct CommandRun
{
    // -1 stands for a crash, which cannot be confused with the codes 0, 1 and 2 that the tests
    // expect.
    int exitCode;
    // Standard output only; what the command writes to standard error is not kept.
    std::string out;
};

// Runs the real program as a separate process. The arguments are passed as a list without a shell,
// so addresses and paths need no quoting. The wait blocks this thread without running its event
// loop, so the loopback servers have to answer independently of it.
CommandRun Check(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(QUILLWATCH_CHECK_PROGRAM), arguments);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString()};
}

// Sets up two sites and one rules file. The book site sends GBK text in the markup that the
// built-in pattern reads; the other site sends UTF-8 in a markup that needs a rule or a source.
// Tests pick a path through the command by choosing the site and the options.
class CheckCommand : public testing::Test
{
protected:
    CheckCommand()
        : bookSite([](const RecordedRequest& r) {
              // Only addresses containing "/gone" fail; any other path on this site returns the
              // same chapter page.
              if (r.requestLine.find("/gone") != std::string::npos)
                  return Reply{LoopbackHttpServer::Response("404 Not Found", {}, "gone")};
              return Reply{LoopbackHttpServer::Response("200 OK", {},
                                                        "<a href=\"/c\" target=\"_blank\">" + Gbk("第一章 开端") +
                                                            "</a><i>&#183;</i><em class=\"time\">10:00</em>")};
          }),
          otherSite([](const RecordedRequest&) {
              return Reply{LoopbackHttpServer::Response(
                  "200 OK", {}, "<meta charset=\"utf-8\"><b class=\"new\">第七章 远行</b><span>2026-12-16</span>")};
          })
    {
        // The section name is the host without its port, although the servers listen on varying
        // ports. The first group of the pattern is the chapter and the second the time. The
        // temporary stream closes here, so the file is complete before another process opens it.
        std::ofstream(rules, std::ios::binary)
            << "[127.0.0.1]\r\n章节规则=<b class=\"new\">(.*?)</b><span>(.*?)</span>\r\n";
    }
    // The rules file lies in the system's temporary folder, not in the test's home, so it has to
    // be removed separately.
    ~CheckCommand() override { std::filesystem::remove(rules); }

    // Each test its own home: what one installs in the data folder (the window's rules) is
    // not another's.
    test::TempHome home;
    const std::string rules = std::filesystem::temp_directory_path() / "quillwatch-check-rules.ini";
    // Members are initialised in the order of declaration, so both servers must stay above the
    // addresses, which need their ports.
    LoopbackHttpServer bookSite;
    LoopbackHttpServer otherSite;
    // The rule names 127.0.0.1; the book site is asked for as localhost, so it has none.
    const std::string bookAddress = "http://localhost:" + std::to_string(bookSite.Port()) + "/info/1";
    const std::string otherAddress = otherSite.Base() + "/book/2";
};

TEST_F(CheckCommand, PrintsTheChapterTheWindowShowsForBothSites)
{
    // The window's engine, with the same rules in the data folder.
    const std::string installed = std::string(getenv("HOME")) + "/Documents/vorlix/soft/Quillmark";
    // The folder is made first because copy_file does not create it, and the rules are in place
    // before the engine exists.
    std::filesystem::create_directories(installed);
    std::filesystem::copy_file(rules, installed + "/站点规则.ini", std::filesystem::copy_options::overwrite_existing);
    // Declared outside the block because the engine writes into it by reference and the checks
    // below still read it after the engine is gone.
    test::MemoryBookTable table;
    {
        FetchEngine engine(table);
        // The order of the books sets the rows: row 0 is the book site, row 1 the other site.
        engine.SetBooks({{"a", bookAddress}, {"b", otherAddress}});
        // One idle period means that the first round over both books is finished; without this the
        // cells could still be empty.
        ASSERT_TRUE(test::WaitUntil([&] { return engine.TimesIdle() == 1; }));
    }
    // Confirms that the window itself read the page through the rule, so the comparison below is
    // not between two empty chapters.
    ASSERT_EQ(table.CellText(1, BookTable::ChapterColumn), Gbk("第七章 远行"));

    // Rules are installed at this point, but none names localhost, so the built-in pattern is
    // expected.
    const CommandRun book = Check({QString::fromStdString(bookAddress)});
    EXPECT_EQ(book.exitCode, 0) << book.out;
    EXPECT_NE(book.out.find("rule: built-in\n"), std::string::npos) << book.out;
    EXPECT_NE(book.out.find("status: 200\n"), std::string::npos) << book.out;
    // The table holds GBK while the command prints UTF-8, so the cell is converted before
    // comparing.
    EXPECT_NE(book.out.find("chapter: " + AnsiToUtf8(table.CellText(0, BookTable::ChapterColumn)) + "\n"),
              std::string::npos)
        << book.out;
    EXPECT_NE(book.out.find("time: 10:00\n"), std::string::npos) << book.out;

    const CommandRun other =
        Check({QStringLiteral("--rules"), QString::fromStdString(rules), QString::fromStdString(otherAddress)});
    EXPECT_EQ(other.exitCode, 0) << other.out;
    // Compares the whole output, which also fixes the order of the lines and rules out extra ones.
    EXPECT_EQ(other.out, "host: 127.0.0.1:" + std::to_string(otherSite.Port()) +
                             "\nrule: 127.0.0.1\nstatus: 200\ncharset: UTF-8\nchapter: " +
                             AnsiToUtf8(table.CellText(1, BookTable::ChapterColumn)) + "\ntime: 2026-12-16\n");

    // No --rules this time: the command inherits the test's HOME and finds the rule in the file
    // installed above.
    const CommandRun json = Check({QStringLiteral("--json"), QString::fromStdString(otherAddress)});
    EXPECT_EQ(json.exitCode, 0);
    // Output that is not JSON gives an empty object, so the checks below fail instead of crashing.
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
    EXPECT_EQ(object.value(QStringLiteral("chapter")).toString(), QStringLiteral("第七章 远行")) << json.out;
    EXPECT_EQ(object.value(QStringLiteral("rule")).toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(object.value(QStringLiteral("status")).toInt(), 200);
    EXPECT_TRUE(object.value(QStringLiteral("found")).toBool());
}

TEST_F(CheckCommand, ExitCodes)
{
    // A second rules file for the same host, whose pattern looks for a heading that the other
    // site's page does not have.
    const std::string missingRules = rules + ".h1";
    std::ofstream(missingRules, std::ios::binary) << "[127.0.0.1]\r\n章节规则=<h1>(.*?)</h1>\r\n";
    struct Case
    {
        const char* name;
        QStringList arguments;
        int exitCode;
        // An empty text is found in any output, so those rows check the exit code alone.
        const char* inOutput;
    };
    const Case cases[] = {
        {"not found", {QString::fromStdString(bookSite.Base() + "/gone")}, 1, "failure: HTTP 404 Not Found\n"},
        {"nobody listens", {QStringLiteral("http://127.0.0.1:1/info/1")}, 1, "failure: "},
        {"a rule that finds nothing, nor does any other layer",
         {QStringLiteral("--rules"), QString::fromStdString(missingRules), QString::fromStdString(otherAddress)},
         1,
         "failure: 规则未匹配\n"},
        {"a rule that finds nothing on a page the built-in pattern reads",
         {QStringLiteral("--rules"), QString::fromStdString(rules), QString::fromStdString(bookSite.Base() + "/x")},
         0,
         "rule: built-in\n"},
        {"no address", {}, 2, ""},
        {"two addresses", {QStringLiteral("http://a.test/"), QStringLiteral("http://b.test/")}, 2, ""},
        {"an unknown option", {QStringLiteral("--fast"), QStringLiteral("http://a.test/")}, 2, ""},
        {"--rules without a file", {QStringLiteral("--rules")}, 2, ""},
        {"a rules file that is not there",
         {QStringLiteral("--rules"), QStringLiteral("/nonexistent/rules.ini"), QStringLiteral("http://a.test/")},
         2,
         ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const CommandRun run = Check(row.arguments);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.out;
        EXPECT_NE(run.out.find(row.inOutput), std::string::npos) << run.out;
    }
    std::filesystem::remove(missingRules);
}

TEST_F(CheckCommand, ReadsAPageThroughTheSourcesAndListsThem)
{
    const std::string sources = rules + ".sources.json";
    // The other site's page has neither novel tags nor the built-in markup: a source reads it.
    std::ofstream(sources, std::ios::binary)
        << "[{\"bookSourceUrl\":\"" << otherSite.Base()
        << R"(","bookSourceName":"远行站","ruleBookInfo":{"lastChapter":"class.new@text","updateTime":"tag.span@text"}},)"
        << R"({"bookSourceUrl":"http://js.test","bookSourceName":"脚本站","ruleBookInfo":{"lastChapter":"<js>1</js>"}},)"
        << R"({"bookSourceUrl":"http://off.test","bookSourceName":"停用站","enabled":false,)"
        << R"("ruleBookInfo":{"lastChapter":"tag.a@text"}}])";
    const CommandRun read =
        Check({QStringLiteral("--sources"), QString::fromStdString(sources), QString::fromStdString(otherAddress)});
    EXPECT_EQ(read.exitCode, 0) << read.out;
    // A page read through a source reports the source's name and its lastChapter rule where a site
    // rule would print its "rule:" line.
    EXPECT_EQ(read.out, "host: 127.0.0.1:" + std::to_string(otherSite.Port()) +
                            "\nsource: 远行站\nlastChapter: class.new@text\nstatus: 200\ncharset: UTF-8\n"
                            "chapter: 第七章 远行\ntime: 2026-12-16\n");

    const CommandRun list =
        Check({QStringLiteral("--sources"), QString::fromStdString(sources), QStringLiteral("--list")});
    EXPECT_EQ(list.exitCode, 0) << list.out;
    // One line for each source, in file order and split by tabs: name, address, state. Only the
    // first counts as running, hence 1 of 3.
    EXPECT_EQ(list.out, "远行站\t" + otherSite.Base() +
                            "\truns\n脚本站\thttp://js.test\tlastChapter: needs a script\n"
                            "停用站\thttp://off.test\tdisabled\n"
                            "1 of 3 sources run\n");

    // Without a lastChapter rule the source reads its table of contents, here the book page's own.
    std::ofstream(sources, std::ios::binary | std::ios::trunc)
        << "[{\"bookSourceUrl\":\"" << otherSite.Base()
        << R"x(","bookSourceName":"目录站","ruleBookInfo":{"updateTime":"java.time()"},)x"
        << R"("ruleToc":{"chapterList":"class.new","chapterName":"text"}}])";
    const CommandRun toc =
        Check({QStringLiteral("--sources"), QString::fromStdString(sources), QString::fromStdString(otherAddress)});
    EXPECT_EQ(toc.exitCode, 0) << toc.out;
    // The time stays empty because its rule needs a script, yet the exit code is 0: a chapter is
    // enough for success.
    EXPECT_EQ(toc.out, "host: 127.0.0.1:" + std::to_string(otherSite.Port()) +
                           "\nsource toc: 目录站\ntoc: " + otherAddress +
                           "\nchapterList: class.new\nchapterName: text\nstatus: 200\ncharset: UTF-8\n"
                           "chapter: 第七章 远行\ntime: \n");
    // A script in updateTime is mentioned but does not stop the source from counting as running,
    // unlike one in lastChapter.
    EXPECT_EQ(Check({QStringLiteral("--sources"), QString::fromStdString(sources), QStringLiteral("--list")}).out,
              "目录站\t" + otherSite.Base() +
                  "\truns (table of contents); updateTime needs a script\n1 of 1 sources run\n");

    // Truncating matters here, and the listing must refuse the file with the same code 2 as wrong
    // arguments.
    std::ofstream(sources, std::ios::binary | std::ios::trunc) << "[{";
    EXPECT_EQ(Check({QStringLiteral("--sources"), QString::fromStdString(sources), QStringLiteral("--list")}).exitCode,
              2)
        << "a sources file that is not JSON";
    std::filesystem::remove(sources);
}

// What a terminal would act on: a control character other than the line ends and tabs.
bool HasControls(const std::string& out)
{
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Without the cast, a signed char would make the bytes of Chinese text negative and so
        // below 0x20, and ordinary chapters would be reported as controls.
        const auto c = static_cast<unsigned char>(out[i]);
        // A carriage return counts as a control here, since it lets later text overwrite the line.
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F)
            return true;
        // The controls U+0080 to U+009F are encoded in UTF-8 as C2 followed by 80 to 9F. C2 9B is
        // reported, while C2 B7, the middle dot, passes. The length is checked first, so a C2 at
        // the very end is not read past.
        if (c == 0xC2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

TEST_F(CheckCommand, AHostileSiteCannotReachTheTerminal)
{
    LoopbackHttpServer hostile([](const RecordedRequest& request) {
        // The control characters sit in the status line, which the command repeats in its failure
        // message. The literal is split before "2J" because a hex escape takes in every hex digit
        // that follows, and the 2 would become part of it.
        if (request.requestLine.find("/status") != std::string::npos)
            return Reply{LoopbackHttpServer::Response("404 Gone\x1b]0;owned\x07\x7f\xc2\x9b"
                                                      "2J",
                                                      {}, "")};
        // Here they sit in both the chapter and the time, the two texts that the rule takes from
        // the page.
        return Reply{LoopbackHttpServer::Response(
            "200 OK", {},
            "<meta charset=\"utf-8\"><b class=\"new\">\x1b[2J\x1b]0;owned\x07第八章\r\xc2\x9b"
            "31m</b>"
            "<span>\x1b[1m9:00\x7f</span>")};
    });
    // The two paths cover both ways that text from a site gets into the output: a chapter that was
    // read and a failure message.
    for (const char* path : {"/book/8", "/status"}) {
        SCOPED_TRACE(path);
        const QString address = QString::fromStdString(hostile.Base() + path);
        const CommandRun text = Check({QStringLiteral("--rules"), QString::fromStdString(rules), address});
        EXPECT_FALSE(HasControls(text.out)) << text.out;
        const CommandRun json =
            Check({QStringLiteral("--rules"), QString::fromStdString(rules), QStringLiteral("--json"), address});
        // JSON demands escapes only for characters below 0x20, so valid JSON alone would still let
        // 7F and C2 9B through.
        EXPECT_FALSE(HasControls(json.out)) << json.out;
        QJsonParseError error{};
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(json.out), &error).object();
        EXPECT_EQ(error.error, QJsonParseError::NoError) << json.out;
        if (std::string(path) == "/book/8") {
            // The readable part must survive, or printing nothing at all would pass. Only its
            // presence is checked, which leaves open what becomes of the characters around it.
            EXPECT_NE(text.out.find("第八章"), std::string::npos) << text.out;
            EXPECT_TRUE(object.value(QStringLiteral("chapter")).toString().contains(QStringLiteral("第八章")));
        } else {
            EXPECT_NE(text.out.find("failure: HTTP 404 Gone"), std::string::npos) << text.out;
        }
    }
}

} // namespace
} // namespace qw

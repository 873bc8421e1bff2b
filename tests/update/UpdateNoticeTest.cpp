#include "update/UpdateNotice.h"

#include "GbkLiteral.h"
#include "LoopbackHttpServer.h"
#include "PresetUpdateUi.h"
#include "TestPeers.h"
#include "script/ScriptEngine.h"
#include "update/HtmlText.h"

#include "ScopedEnvironment.h"
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <regex>

namespace qw {
namespace {

using test::Gbk;
using test::LoopbackHttpServer;
using test::RecordedRequest;
using test::Reply;

std::string Note(const std::string& html)
{
    // A share reply carrying one note; the HTML goes in as a JSON string.
    std::string escaped;
    for (const char c : html) {
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return R"({"data":{"rsp_body":{"RspMsg_body":{"note_list":[{"html_content":")" + escaped + R"("}]}}},"ret":0})";
}

std::string Block(const std::string& name, const std::string& version, const std::string& extra = "")
{
    return "<p>软件名:" + name + "</p><p>版本号:" + version + "==</p><p>更新内容:修复了一些问题==</p>" +
           "<p>下载地址:https://example.org/download==</p>" + extra + "<p>结束</p>";
}

// The share service on loopback over HTTPS, answering with whatever the test sets.
class ShareFake
{
public:
    ShareFake()
        : m_server(
              [this](const RecordedRequest&) {
                  std::lock_guard lock(m_mutex);
                  return m_reply;
              },
              m_certificate.CertificateFile(), m_certificate.KeyFile())
    {
        environment.Set("QUILLWATCH_SHARE_SERVICE_HOST", "127.0.0.1:" + std::to_string(m_server.Port()));
        environment.Set("QUILLWATCH_CA_FILE", m_certificate.CertificateFile());
        environment.Set("QUILLWATCH_UPDATE_SHARE_ADDRESS", "https://share.example.invalid/s/Ab12Cd");
        environment.Set("QUILLWATCH_UPDATE_SHARE_PASSWORD", "pw9X7z");
        environment.Set("QUILLWATCH_SHARE_API_TOKEN", "1234567890");
    }
    test::ScopedEnvironment environment;
    void Answer(const std::string& body)
    {
        std::lock_guard lock(m_mutex);
        m_reply = Reply{LoopbackHttpServer::Response("200 OK", {"Content-Type: application/json"}, body)};
    }
    void AnswerRaw(Reply reply)
    {
        std::lock_guard lock(m_mutex);
        m_reply = std::move(reply);
    }
    std::vector<RecordedRequest> Requests() const { return m_server.Requests(); }

private:
    test::TestCertificate m_certificate;
    std::mutex m_mutex;
    Reply m_reply;
    LoopbackHttpServer m_server;
};

TEST(UpdateNotice, TheSequenceNumberIsWrittenAsTheSharesScriptWritesIt)
{
    // What the script engine makes of the same sums is what the request must carry.
    ScriptEngine engine;
    struct Case
    {
        const char* name;
        long long milliseconds;
        double random;
    };
    std::vector<Case> cases = {
        {"now, no random part", 1766000000000LL, 0.0},
        {"now, the largest random part", 1766000000000LL, 0.99999999999999989},
        {"a sum that rounds to an even double", 1766000000123LL, 0.5},
        {"a random part below a millionth, which parseInt reads from its exponent form", 1766000000000LL, 5e-11},
        {"the year 2200", 7258118400000LL, 0.25},
        {"a small time", 1LL, 0.1},
    };
    std::mt19937_64 draw(20261218);
    for (int i = 0; i < 200; ++i)
        cases.push_back({"drawn", 1700000000000LL + static_cast<long long>(draw() % 200000000000ULL),
                         std::uniform_real_distribution<double>(0.0, 1.0)(draw)});
    for (const Case& row : cases) {
        char random[40];
        std::snprintf(random, sizeof random, "%.17g", row.random);
        const std::string script =
            "1e4*" + std::to_string(row.milliseconds) + "+parseInt(9999*" + std::string(random) + ")";
        EXPECT_EQ(ShareRequestSequence(row.milliseconds, row.random), engine.Eval(script))
            << row.name << ": " << script;
    }
    for (const char* number : {"1", "9007199254740993", "17660000000012344", "123456789012345680000", "1e20"})
        EXPECT_EQ(ScriptWholeNumberText(std::strtod(number, nullptr)),
                  engine.Eval(std::string("String(") + number + ")"))
            << number;
}

TEST(UpdateNotice, RequestToTheShareService)
{
    ShareFake share;
    share.Answer(Note(Block("Quillnote", "0.2")));
    const Text note = FetchShareNote("https://share.example.invalid/s/Ab12Cd", "pw9X7z");
    EXPECT_NE(note.find(Gbk("版本号:0.2==")), Text::npos);

    const RecordedRequest request = share.Requests().at(0);
    EXPECT_EQ(request.requestLine,
              "POST /webapp/json/weiyunShareNoLogin/WeiyunShareView?refer=unknown_windows&g_tk=1234567890 HTTP/1.1");
    EXPECT_EQ(request.Header("Cookie"), "wyctoken=1234567890");
    EXPECT_EQ(request.Header("Content-Type"), "application/json;charset=utf-8");
    EXPECT_EQ(request.Header("User-Agent"), "Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko");
    EXPECT_EQ(request.Header("Referer"),
              "https://127.0.0.1:" + request.Header("Host").substr(10) +
                  "/webapp/json/weiyunShareNoLogin/WeiyunShareView?refer=unknown_windows&g_tk=1234567890");
    std::smatch seq;
    ASSERT_TRUE(std::regex_search(request.body, seq, std::regex(R"(\\"seq\\":(\d{16,18}),)"))) << request.body;
    EXPECT_EQ(request.body, ShareViewRequestBody(seq[1].str(), "pw9X7z", "Ab12Cd"));
}

TEST(UpdateNotice, NoReplyIsNoNote)
{
    EXPECT_EQ(NoteFromShareReply({}), "");
}

TEST(UpdateNotice, RequestBodyByteForByte)
{
    EXPECT_EQ(ShareViewRequestBody("17000000000000001", "pw9X7z", "Ab12Cd"),
              R"({"req_header":"{\"seq\":17000000000000001,\"type\":1,\"cmd\":12002,\"appid\":30113,\"version\":3,)"
              R"(\"major_version\":3,\"minor_version\":3,\"fix_version\":3,\"wx_openid\":\"\",\"user_flag\":0}",)"
              R"("req_body":"{\"ReqMsg_body\":{\"ext_req_head\":{\"token_info\":{\"token_type\":0,)"
              R"(\"login_key_type\":1,\"login_key_value\":\"\"},\"language_info\":{\"language_type\":2052}},)"
              R"(\".weiyun.WeiyunShareViewMsgReq_body\":{\"share_pwd\":\"pw9X7z\",\"share_key\":\"Ab12Cd\"}}}"})");
}

TEST(UpdateNotice, RequestBodyStaysJsonWhateverTheSettingsHold)
{
    for (const char* password : {R"(a"b)", R"(a\b)", R"(\")", "a\r\nb\t", R"(x\","share_key":"y)"}) {
        SCOPED_TRACE(password);
        const Text body = ShareViewRequestBody("1", password, "Ab12Cd");
        QJsonParseError error{};
        const QJsonDocument outer = QJsonDocument::fromJson(QByteArray::fromStdString(body), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << body;
        const QJsonDocument inner =
            QJsonDocument::fromJson(outer.object().value(QStringLiteral("req_body")).toString().toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << body;
        const QJsonObject request =
            inner.object()[QStringLiteral("ReqMsg_body")][QStringLiteral(".weiyun.WeiyunShareViewMsgReq_body")]
                .toObject();
        EXPECT_EQ(request.value(QStringLiteral("share_pwd")).toString(), QString::fromUtf8(password));
        EXPECT_EQ(request.value(QStringLiteral("share_key")).toString(), QStringLiteral("Ab12Cd"));
    }
}

TEST(UpdateNotice, NoticeFields)
{
    struct Case
    {
        const char* name;
        std::string note;
        std::string version;
        std::string notes;
        std::string address;
        std::string author;
    };
    const Case cases[] = {
        {"all fields",
         "软件名:Quillnote\r\n版本号:0.2==\r\n更新内容:新功能\r\n修复==\r\n下载地址:https://d==\r\n作者提示:你好==结束",
         "0.2", "新功能\r\n修复", "https://d", "你好"},
        {"no block", "软件名:Other 版本号:9==结束", "", "", "", ""},
        {"first block that begins with the name", "软件名:QuillnoteX 版本号:1==结束 软件名:Quillnote 版本号:2==结束",
         "1", "", "", ""},
        {"marker then line break", "软件名:Quillnote 版本号:\r\n0.2==结束", "\r\n0.2", "", "", ""},
        {"field without its own end runs into the next", "软件名:Quillnote 更新内容:a 下载地址:b==结束", "",
         "a 下载地址:b", "b", ""},
        {"field without any end", "软件名:Quillnote 版本号:0.2结束", "", "", "", ""},
        {"no end of block", "软件名:Quillnote 版本号:0.2==", "", "", "", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const NoticeFields fields = ReadNotice(Gbk(row.note), "Quillnote");
        EXPECT_EQ(fields.version, Gbk(row.version));
        EXPECT_EQ(fields.notes, Gbk(row.notes));
        EXPECT_EQ(fields.address, Gbk(row.address));
        EXPECT_EQ(fields.author, Gbk(row.author));
    }
}

TEST(UpdateNotice, PromptAndBrowser)
{
    ShareFake share;
    struct Case
    {
        const char* name;
        std::string reply;
        const char* localVersion;
        bool suppress;
        std::deque<int> answers;
        int boxes;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"newer: Yes opens", Note(Block("Quillnote", "0.2")), "0.1", false, {5}, 1, {"https://example.org/download"}},
        {"newer: No does not", Note(Block("Quillnote", "0.2")), "0.1", false, {6}, 1, {}},
        {"newer: time-out does not", Note(Block("Quillnote", "0.2")), "0.1", false, {31999}, 1, {}},
        {"equal: no prompt", Note(Block("Quillnote", "0.1")), "0.1", false, {}, 0, {}},
        {"byte order: 0.9 after 0.10",
         Note(Block("Quillnote", "0.9")),
         "0.10",
         false,
         {5},
         1,
         {"https://example.org/download"}},
        {"byte order: 0.10 before 0.9", Note(Block("Quillnote", "0.10")), "0.9", false, {}, 0, {}},
        {"suppressed", Note(Block("Quillnote", "0.2")), "0.1", true, {}, 0, {}},
        {"author's note alone",
         Note("<p>软件名:Quillnote</p><p>作者提示:谢谢==</p><p>结束</p>"),
         "0.1",
         false,
         {},
         1,
         {}},
        {"no block", Note("<p>nothing for us</p>"), "0.1", false, {}, 0, {}},
        {"empty note list", R"({"data":{"rsp_body":{"RspMsg_body":{"note_list":[]}}}})", "0.1", false, {}, 0, {}},
        {"error page searched as a note",
         "<html><body>软件名:Quillnote 版本号:0.3== 结束</body></html>",
         "0.1",
         false,
         {6},
         1,
         {}},
        {"file address never opened",
         Note("<p>软件名:Quillnote</p><p>版本号:0.2==</p><p>下载地址:file:///etc/passwd==</p><p>结束</p>"),
         "0.1",
         false,
         {5},
         1,
         {}},
        {"script address never opened",
         Note("<p>软件名:Quillnote</p><p>版本号:0.2==</p><p>下载地址:javascript:alert(1)==</p><p>结束</p>"),
         "0.1",
         false,
         {5},
         1,
         {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        share.Answer(row.reply);
        test::PresetUpdateUi ui;
        ui.answers = row.answers;
        ShowUpdateNotice("Quillnote", row.localVersion, ui, row.suppress);
        EXPECT_EQ(static_cast<int>(ui.boxes.size()), row.boxes);
        EXPECT_EQ(ui.opened, row.opened);
    }

    share.Answer(Note(Block("Quillnote", "0.2", "<p>作者提示:请更新==</p>")));
    test::PresetUpdateUi ui;
    ui.answers = {6, 0};
    EXPECT_EQ(ShowUpdateNotice("Quillnote", "0.1", ui), "0.2");
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[0].style, 4);
    EXPECT_EQ(ui.boxes[0].title, Gbk("更新提示：0.2"));
    EXPECT_EQ(ui.boxes[0].text, Gbk("修复了一些问题"));
    EXPECT_EQ(ui.boxes[0].timeoutMs, 20000);
    EXPECT_EQ(ui.boxes[1].style, 0);
    EXPECT_EQ(ui.boxes[1].title, Gbk("作者提示："));
    EXPECT_EQ(ui.boxes[1].text, Gbk("请更新"));
}

TEST(UpdateNotice, AnUnreachableShareShowsNothing)
{
    ShareFake share;
    share.AnswerRaw(Reply{"", Reply::Then::Close});
    test::PresetUpdateUi ui;
    EXPECT_EQ(ShowUpdateNotice("Quillnote", "0.1", ui), "");
    EXPECT_TRUE(ui.boxes.empty());

    share.environment.Set("QUILLWATCH_SHARE_SERVICE_HOST", "127.0.0.1:" + std::to_string(test::UnusedPort()));
    EXPECT_EQ(ShowUpdateNotice("Quillnote", "0.1", ui), "");
    EXPECT_TRUE(ui.boxes.empty());
}

TEST(UpdateNotice, LargeAndOddReplies)
{
    ShareFake share;
    std::string blocks;
    for (int i = 0; i < 10000; ++i)
        blocks += "<p>软件名:Other" + std::to_string(i) + " 版本号:9==结束</p>";
    share.Answer(Note(blocks + Block("Quillnote", "0.5")));
    test::PresetUpdateUi ui;
    EXPECT_EQ(ShowUpdateNotice("Quillnote", "0.1", ui), "0.5");

    share.Answer(Note(std::string(20u << 20, 'x')));
    EXPECT_EQ(ShowUpdateNotice("Quillnote", "0.1", ui), "");
}

TEST(HtmlToText, Table)
{
    struct Case
    {
        const char* name;
        std::string html;
        std::string text;
    };
    const Case cases[] = {
        {"entities decoded", "a &amp; b &lt;c&gt; &#183; &#x4E2D;", "a & b <c> · 中"},
        {"blocks and breaks", "<p>one</p><p>two<br>three</p><div>four</div>", "one\r\ntwo\r\nthree\r\nfour"},
        {"scripts and styles are not text", "<script>alert('x')</script>shown<style>p{color:red}</style>", "shown"},
        {"broken tags", "<p>open <b>bold <i>and</p> rest", "open bold and\r\nrest"},
        {"plain text stays", "版本号:0.2==", "版本号:0.2=="},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HtmlToText(Gbk(row.html)), Gbk(row.text));
    }
}

} // namespace
} // namespace qw

// The whole start: the notice comes before the data folder and the watch list.
#include "RecordingOpener.h"
#include "SilentPlayer.h"
#include "TempHome.h"
#include "app/MainWindow.h"

#include <filesystem>

namespace qw {
namespace {

TEST(UpdateNoticeAtStart, ANewerVersionIsOfferedAndYesOpensTheBrowser)
{
    test::TempHome home;
    ShareFake share;
    share.Answer(Note(Block("Quillnote", "0.2")));
    test::RecordingOpener opener;
    test::SilentPlayer player;
    test::PresetUpdateUi ui;
    ui.answers = {5};
    MainWindow window(opener, player, nullptr, &ui);
    window.OnMainWindowCreated();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].title, Gbk("更新提示：0.2"));
    EXPECT_EQ(ui.opened, (std::vector<std::string>{"https://example.org/download"}));
    EXPECT_TRUE(std::filesystem::is_directory(home.Path() + "/Documents/vorlix/soft/Quillmark")) << "the start goes on";
}

} // namespace
} // namespace qw

#include "update/UpdateNotice.h"

#include "http/ScriptableHttpRequest.h"
#include "script/JsonDocument.h"
#include "storage/ProgramConfig.h"
#include "text/CodePage.h"
#include "text/TextMarkers.h"
#include "text/TextSearch.h"
#include "update/HtmlText.h"
#include "update/UpdateLog.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

namespace qw {
namespace {

constexpr int kBoxTimeoutMs = 20000;

// The share request's 15 seconds per phase, as the configuration scales the network limits.
int ShareTimeoutSeconds()
{
    return static_cast<int>(
        std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(ScaledLimit(std::chrono::seconds(15))).count()));
}

// A value as JSON string content: quotes, backslashes and control characters escaped.
// The share key and password are letters and digits, for which this changes nothing.
Text JsonStringContent(TextView value)
{
    static constexpr char kHex[] = "0123456789abcdef";
    Text out;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// An inner object embedded as a JSON string. It holds no control characters, so quotes and
// backslashes are all there is to escape; ordinary settings hold no backslash, so their
// request goes out byte for byte as it always has.
Text Embedded(TextView json)
{
    Text out;
    for (const char c : json) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

bool IsWebAddress(TextView address)
{
    return FindText(address, "http://", 1, true) == 1 || FindText(address, "https://", 1, true) == 1;
}

} // namespace

Text ShareViewRequestBody(TextView seq, TextView sharePassword, TextView shareKey)
{
    const Text header = "{\"seq\":" + Text(seq) +
                        ",\"type\":1,\"cmd\":12002,\"appid\":30113,\"version\":3,\"major_version\":3,"
                        "\"minor_version\":3,\"fix_version\":3,\"wx_openid\":\"\",\"user_flag\":0}";
    const Text body = "{\"ReqMsg_body\":{\"ext_req_head\":{\"token_info\":{\"token_type\":0,\"login_key_type\":1,"
                      "\"login_key_value\":\"\"},\"language_info\":{\"language_type\":2052}},"
                      "\".weiyun.WeiyunShareViewMsgReq_body\":{\"share_pwd\":\"" +
                      JsonStringContent(sharePassword) + "\",\"share_key\":\"" + JsonStringContent(shareKey) + "\"}}}";
    return "{\"req_header\":\"" + Embedded(header) + "\",\"req_body\":\"" + Embedded(body) + "\"}";
}

Text ScriptWholeNumberText(double value)
{
    // The shortest digits that read back as the value, and its exponent: "1.766000000001234e+16".
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    const std::string_view scientific(text, static_cast<std::size_t>(written.ptr - text));
    const std::size_t e = scientific.find('e');
    if (written.ec != std::errc() || e == std::string_view::npos)
        return {};
    Text digits;
    for (const char c : scientific.substr(0, e)) {
        if (c != '.')
            digits += c;
    }
    int exponent = 0;
    std::from_chars(scientific.data() + e + 1 + (scientific[e + 1] == '+' ? 1 : 0),
                    scientific.data() + scientific.size(), exponent);
    const int wholeDigits = exponent + 1;
    if (wholeDigits < static_cast<int>(digits.size()))
        return digits.substr(0, static_cast<std::size_t>(std::max(0, wholeDigits))); // not whole: cut
    return digits + Text(static_cast<std::size_t>(wholeDigits) - digits.size(), '0');
}

Text ShareRequestSequence(long long unixMilliseconds, double random)
{
    // parseInt reads the number's text: below 1e-6 that is "5e-7", whose whole part is its first digit.
    const double scaled = 9999 * random;
    double whole = std::trunc(scaled);
    if (scaled > 0 && scaled < 1e-6) {
        char text[32];
        const auto written = std::to_chars(text, text + sizeof text, scaled);
        whole = written.ec == std::errc() ? text[0] - '0' : 0;
    }
    return ScriptWholeNumberText(1e4 * static_cast<double>(unixMilliseconds) + whole);
}

Text FetchShareNote(TextView shareAddress, TextView sharePassword)
{
    const std::size_t slash = shareAddress.rfind('/');
    const TextView shareKey = slash == TextView::npos ? shareAddress : shareAddress.substr(slash + 1);
    const Text address =
        "https://" + ShareServiceHost() +
        "/webapp/json/weiyunShareNoLogin/WeiyunShareView?refer=unknown_windows&g_tk=" + ShareApiToken();
    // Made here rather than by a script engine: a start that makes none stays 3 MiB smaller.
    const Text seq =
        ShareRequestSequence(QDateTime::currentMSecsSinceEpoch(), QRandomGenerator::global()->generateDouble());

    const HttpResult result = ScriptableHttpRequest(
        address, {.method = HttpMethod::Post,
                  .postText = ShareViewRequestBody(seq, sharePassword, shareKey),
                  .cookies = "Cookie:wyctoken=" + ShareApiToken(),
                  .extraHeaders = "Content-Type:application/json;charset=utf-8\r\nUser-Agent:Mozilla/5.0 (Windows NT "
                                  "10.0; WOW64; Trident/7.0; rv:11.0) like Gecko",
                  .timeoutSeconds = ShareTimeoutSeconds()});
    const ByteBuffer& reply = *result.body;
    const int status = result.statusCode;
    // The host only: the address carries the token.
    if (reply.empty())
        qCWarning(lcUpdate) << "the share service at" << ShareServiceHost().c_str() << "gave no reply (status" << status
                            << "); no update notice";
    else
        qCDebug(lcUpdate) << "share reply of" << reply.size() << "bytes, status" << status;
    return NoteFromShareReply(reply);
}

Text NoteFromShareReply(const ByteBuffer& reply)
{
    if (reply.empty())
        return {}; // no service, no note: not worth a script engine
    JsonDocument document;
    const Text text =
        Utf8ToAnsi(TextFromBytes(std::string_view(reinterpret_cast<const char*>(reply.data()), reply.size())));
    const Text content = document.Parse(text)
                             ? document.GetText("data['rsp_body']['RspMsg_body']['note_list'][0]['html_content']")
                             : text;
    return HtmlToText(content);
}

NoticeFields ReadNotice(TextView note, TextView softwareName)
{
    static const Text kBlockStart = Utf8ToAnsi("软件名:");
    static const Text kBlockEnd = Utf8ToAnsi("结束");
    static const Text kVersion = Utf8ToAnsi("版本号:");
    static const Text kNotes = Utf8ToAnsi("更新内容:");
    static const Text kAddress = Utf8ToAnsi("下载地址:");
    static const Text kAuthor = Utf8ToAnsi("作者提示:");
    const Text block = TextBetween(note, kBlockStart + Text(softwareName), kBlockEnd);
    return {TextBetween(block, kVersion, "=="), TextBetween(block, kNotes, "=="), TextBetween(block, kAddress, "=="),
            TextBetween(block, kAuthor, "==")};
}

Text ShowUpdateNotice(TextView softwareName, TextView localVersion, UpdateUi& ui, bool suppressPrompt)
{
    const NoticeFields fields = ReadNotice(FetchShareNote(UpdateShareAddress(), UpdateSharePassword()), softwareName);
    // Byte order, as the announcement has always been compared.
    if (!suppressPrompt && TextView(localVersion) < TextView(fields.version)) {
        const Text title = Utf8ToAnsi("更新提示：") + fields.version;
        // The address comes from the network: only a web address is ever opened.
        if (ui.Ask(fields.notes, Prompt::kStyleYesNo, title, kBoxTimeoutMs) == Prompt::kYes &&
            IsWebAddress(fields.address))
            ui.OpenAddress(AnsiToUtf8(fields.address));
    }
    if (!fields.author.empty())
        ui.Ask(fields.author, Prompt::kStyleOk, Utf8ToAnsi("作者提示："), kBoxTimeoutMs);
    return fields.version;
}

} // namespace qw

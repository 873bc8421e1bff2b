// quillwatch-check: reads one book page as the window does (the same request lines, rules and
// reading) and says what it found, for trying a rule and for cron on a machine without a
// desktop.
//   quillwatch-check [--rules <file>] [--json] <address>
// Exit status: 0 a chapter was found, 1 none, 2 the command line was not understood.
#include "http/HttpAddress.h"
#include "storage/XdgEnvironment.h"
#include "text/CodePage.h"
#include "text/ShownText.h"
#include "watch/BookCheck.h"
#include "watch/SiteRules.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr const char* kUsage = "usage: quillwatch-check [--rules <file>] [--json] <address>\n";

int Usage(const char* why)
{
    std::fprintf(stderr, "quillwatch-check: %s\n%s", why, kUsage);
    return 2;
}

QString Utf8(const std::string& text)
{
    return QString::fromStdString(text);
}

// A text a page or the command line gave, as a terminal may show it.
std::string Shown(const std::string& utf8)
{
    return qw::EscapedControls(utf8);
}

// JSON text escapes the C0 controls itself; DEL and the C1 controls are escaped here too,
// as \u escapes, so the line is still valid JSON and no terminal acts on them.
std::string TerminalSafeJson(const QByteArray& json)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(json.size()));
    for (qsizetype i = 0; i < json.size(); ++i) {
        const auto c = static_cast<unsigned char>(json[i]);
        char escape[8];
        if (c == 0x7F) {
            out += "\\u007f";
        } else if (c == 0xC2 && i + 1 < json.size() && static_cast<unsigned char>(json[i + 1]) <= 0x9F) {
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(json[++i]));
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace

int main(int argc, char* argv[])
{
    qw::DropRelativeXdgPaths();
    bool json = false;
    const char* rulesFile = nullptr;
    const char* address = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) {
            json = true;
        } else if (std::strcmp(argv[i], "--rules") == 0) {
            if (++i == argc)
                return Usage("--rules needs a file");
            rulesFile = argv[i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            return Usage((std::string("unknown option ") + argv[i]).c_str());
        } else if (address) {
            return Usage("one address at a time");
        } else {
            address = argv[i];
        }
    }
    if (!address)
        return Usage("no address");

    qw::SiteRules rules;
    if (rulesFile) {
        std::ifstream in(rulesFile, std::ios::binary);
        if (!in)
            return Usage((std::string("cannot read ") + rulesFile).c_str());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (static_cast<long long>(text.size()) > qw::kMaxSiteRulesBytes)
            return Usage((std::string(rulesFile) + " is over 1 MiB; the program would not read it").c_str());
        std::vector<std::string> broken;
        rules = qw::SiteRules::Parse(text, &broken);
        for (const std::string& why : broken)
            std::fprintf(stderr, "quillwatch-check: section ignored: %s\n", why.c_str());
    } else {
        rules = qw::LoadSiteRules();
    }

    const qw::Text page = qw::Utf8ToAnsi(address); // the program's texts are GBK
    const qw::SiteRule* rule = rules.ForAddress(page);
    const qw::BookPageResult result = qw::ReadBookPage(page, {.handleEvents = false, .rule = rule});
    const std::optional<qw::HttpAddress> parsed = qw::CrackHttpAddress(page);
    const std::string host = parsed ? qw::AnsiToUtf8(parsed->host) + ":" + std::to_string(parsed->port) : "";
    // The layer that read the page; when none did, the rule that was tried.
    const std::string ruleName = result.found ? result.layer
                                 : rule       ? qw::AnsiToUtf8(rule->host)
                                              : std::string(qw::kBuiltInLayer);

    if (json) {
        QJsonObject out{
            {QStringLiteral("address"), Utf8(address)},        {QStringLiteral("host"), Utf8(host)},
            {QStringLiteral("rule"), Utf8(ruleName)},          {QStringLiteral("status"), result.httpStatus},
            {QStringLiteral("charset"), Utf8(result.charset)}, {QStringLiteral("found"), result.found}};
        if (result.found) {
            out.insert(QStringLiteral("chapter"), Utf8(qw::AnsiToUtf8(result.chapter)));
            out.insert(QStringLiteral("time"), Utf8(qw::AnsiToUtf8(result.time)));
        } else {
            out.insert(QStringLiteral("failure"), Utf8(result.reason));
        }
        std::fputs(TerminalSafeJson(QJsonDocument(out).toJson(QJsonDocument::Compact).append('\n')).c_str(), stdout);
    } else {
        std::printf("host: %s\nrule: %s\nstatus: %s\ncharset: %s\n", Shown(host).c_str(), Shown(ruleName).c_str(),
                    result.httpStatus ? std::to_string(result.httpStatus).c_str() : "none",
                    Shown(result.charset).c_str());
        if (result.found)
            std::printf("chapter: %s\ntime: %s\n", Shown(qw::AnsiToUtf8(result.chapter)).c_str(),
                        Shown(qw::AnsiToUtf8(result.time)).c_str());
        else
            std::printf("failure: %s\n", Shown(result.reason).c_str());
    }
    return result.found ? 0 : 1;
}

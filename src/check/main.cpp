// quillwatch-check: reads one book page as the window does (the same request lines, rules and
// reading) and says what it found, for trying a rule and for cron on a machine without a
// desktop.
//   quillwatch-check [--rules <file>] [--sources <file>] [--json] <address>
//   quillwatch-check [--sources <file>] --list
// Exit status: 0 a chapter was found (or the list printed), 1 none, 2 the command line or a
// file was not understood.
#include "read/BookSourceFile.h"
#include "read/SiteRules.h"
#include "storage/LocalFileSystem.h"
#include "storage/NativePath.h"
#include "storage/XdgEnvironment.h"
#include "text/CodePage.h"
#include "text/HttpAddress.h"
#include "text/ShownText.h"
#include "watch/BookCheck.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

constexpr const char* kUsage = "usage: quillwatch-check [--rules <file>] [--sources <file>] [--json] <address>\n"
                               "       quillwatch-check [--sources <file>] --list\n";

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

struct CommandLine
{
    bool json = false;
    bool list = false;
    const char* rulesFile = nullptr;
    const char* sourcesFile = nullptr;
    const char* address = nullptr;
};

// The command line, or the exit status when the program ends at once.
std::variant<CommandLine, int> ReadCommandLine(int argc, char* argv[])
{
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) {
            line.json = true;
        } else if (std::strcmp(argv[i], "--rules") == 0) {
            if (++i == argc)
                return Usage("--rules needs a file");
            line.rulesFile = argv[i];
        } else if (std::strcmp(argv[i], "--sources") == 0) {
            if (++i == argc)
                return Usage("--sources needs a file");
            line.sourcesFile = argv[i];
        } else if (std::strcmp(argv[i], "--list") == 0) {
            line.list = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            return Usage((std::string("unknown option ") + argv[i]).c_str());
        } else if (line.address) {
            return Usage("one address at a time");
        } else {
            line.address = argv[i];
        }
    }
    if (!line.address && !line.list)
        return Usage("no address");
    return line;
}

// The rules of the file named, or the reader's own; the exit status when the file cannot be used.
std::variant<qw::SiteRules, int> ReadRules(const char* rulesFile)
{
    if (!rulesFile)
        return qw::LoadSiteRules();
    std::ifstream in(rulesFile, std::ios::binary);
    if (!in)
        return Usage((std::string("cannot read ") + rulesFile).c_str());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (static_cast<long long>(text.size()) > qw::kMaxSiteRulesBytes)
        return Usage((std::string(rulesFile) + " is over 1 MiB; the program would not read it").c_str());
    std::vector<std::string> broken;
    qw::SiteRules rules = qw::SiteRules::Parse(text, &broken);
    for (const std::string& why : broken)
        std::fprintf(stderr, "quillwatch-check: section ignored: %s\n", why.c_str());
    return rules;
}

// The sources of the file named, or the reader's own; the exit status when the file cannot be used.
std::variant<qw::BookSources, int> ReadSources(const char* sourcesFile)
{
    if (!sourcesFile) {
        qw::LocalFileSystem files;
        return qw::LoadBookSourcesFrom(files, qw::NativePath(qw::BookSourcesFile()));
    }
    std::ifstream in(sourcesFile, std::ios::binary);
    if (!in)
        return Usage((std::string("cannot read ") + sourcesFile).c_str());
    in.seekg(0, std::ios::end);
    if (static_cast<long long>(in.tellg()) > qw::kMaxBookSourcesBytes)
        return Usage((std::string(sourcesFile) + " is over 16 MiB; the program would not read it").c_str());
    in.seekg(0);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    qw::BookSources sources = qw::BookSources::Parse(text, &error);
    if (!error.empty())
        return Usage((std::string(sourcesFile) + ": " + error).c_str());
    return sources;
}

// Each source on its line: its name, its address, and "runs" or why it does not.
void PrintSources(const qw::BookSources& sources)
{
    for (const qw::BookSource& source : sources.Sources()) {
        std::string state = !source.enabled ? "disabled" : source.Runs() ? "runs" : source.unsupported;
        if (source.Runs() && source.lastChapterRefused)
            state += " (table of contents)";
        if (source.Runs() && !source.leftOut.empty())
            state += "; " + source.leftOut;
        std::printf("%s\t%s\t%s\n", Shown(source.name).c_str(), Shown(source.url).c_str(), Shown(state).c_str());
    }
    const auto runs = std::count_if(sources.Sources().begin(), sources.Sources().end(),
                                    [](const qw::BookSource& source) { return source.Runs(); });
    std::printf("%lld of %zu sources run\n", static_cast<long long>(runs), sources.Sources().size());
}

// What one check found, as it is printed (UTF-8).
struct Report
{
    std::string address;
    std::string host;
    std::string rule; ///< the layer that read the page; when none did, the rule that was tried
    qw::BookPageResult result;
    std::string sourceRule; ///< the source's rules that read the page ("lastChapter: …", or its table of contents)
};

Report Check(const char* address, const qw::SiteRules& rules, const qw::BookSources& sources)
{
    const qw::Text page = qw::Utf8ToAnsi(address); // the program's texts are GBK
    const qw::SiteRule* rule = rules.ForAddress(page);
    const qw::BookSource* source = sources.ForAddress(page);
    Report report{address, {}, {}, qw::ReadBookPage(page, {.handleEvents = false, .rule = rule, .source = source}), {}};
    if (source && report.result.layer.kind == qw::LayerKind::Source)
        report.sourceRule = "lastChapter: " + source->lastChapter;
    else if (source && report.result.layer.kind == qw::LayerKind::SourceToc)
        report.sourceRule = "toc: " + report.result.tocAddress +
                            (report.result.tocCut ? " (cut at its first pages)" : "") +
                            "\nchapterList: " + source->chapterList + "\nchapterName: " + source->chapterName;
    if (const std::optional<qw::HttpAddress> parsed = qw::CrackHttpAddress(page))
        report.host = qw::AnsiToUtf8(parsed->host) + ":" + std::to_string(parsed->port);
    report.rule = report.result.found ? report.result.layer.Id()
                  : rule              ? qw::AnsiToUtf8(rule->host)
                                      : qw::ReadingLayer{qw::LayerKind::BuiltIn}.Id();
    return report;
}

void PrintJson(const Report& report)
{
    const qw::BookPageResult& result = report.result;
    QJsonObject out{{QStringLiteral("address"), Utf8(report.address)}, {QStringLiteral("host"), Utf8(report.host)},
                    {QStringLiteral("rule"), Utf8(report.rule)},       {QStringLiteral("status"), result.httpStatus},
                    {QStringLiteral("charset"), Utf8(result.charset)}, {QStringLiteral("found"), result.found}};
    if (!report.sourceRule.empty())
        out.insert(QStringLiteral("sourceRule"), Utf8(report.sourceRule));
    if (result.found) {
        out.insert(QStringLiteral("chapter"), Utf8(qw::AnsiToUtf8(result.chapter)));
        out.insert(QStringLiteral("time"), Utf8(qw::AnsiToUtf8(result.time)));
    } else {
        out.insert(QStringLiteral("failure"), Utf8(result.reason));
    }
    std::fputs(TerminalSafeJson(QJsonDocument(out).toJson(QJsonDocument::Compact).append('\n')).c_str(), stdout);
}

void PrintText(const Report& report)
{
    const qw::BookPageResult& result = report.result;
    std::printf("host: %s\n", Shown(report.host).c_str());
    // A source names itself as the layer ("source: <name>"), then says which of its rules read the page.
    if (!report.sourceRule.empty()) {
        std::printf("%s\n", Shown(report.rule).c_str());
        for (std::size_t at = 0; at <= report.sourceRule.size();) {
            const std::size_t end = std::min(report.sourceRule.find('\n', at), report.sourceRule.size());
            std::printf("%s\n", Shown(report.sourceRule.substr(at, end - at)).c_str());
            at = end + 1;
        }
    } else
        std::printf("rule: %s\n", Shown(report.rule).c_str());
    std::printf("status: %s\ncharset: %s\n", result.httpStatus ? std::to_string(result.httpStatus).c_str() : "none",
                Shown(result.charset).c_str());
    if (result.found)
        std::printf("chapter: %s\ntime: %s\n", Shown(qw::AnsiToUtf8(result.chapter)).c_str(),
                    Shown(qw::AnsiToUtf8(result.time)).c_str());
    else
        std::printf("failure: %s\n", Shown(result.reason).c_str());
}

} // namespace

int main(int argc, char* argv[])
{
    qw::DropRelativeXdgPaths();
    const std::variant<CommandLine, int> line = ReadCommandLine(argc, argv);
    if (const int* status = std::get_if<int>(&line))
        return *status;
    const CommandLine& command = std::get<CommandLine>(line);
    const std::variant<qw::BookSources, int> sources = ReadSources(command.sourcesFile);
    if (const int* status = std::get_if<int>(&sources))
        return *status;
    if (command.list) {
        PrintSources(std::get<qw::BookSources>(sources));
        return 0;
    }
    const std::variant<qw::SiteRules, int> rules = ReadRules(command.rulesFile);
    if (const int* status = std::get_if<int>(&rules))
        return *status;
    const Report report = Check(command.address, std::get<qw::SiteRules>(rules), std::get<qw::BookSources>(sources));
    if (command.json)
        PrintJson(report);
    else
        PrintText(report);
    return report.result.found ? 0 : 1;
}

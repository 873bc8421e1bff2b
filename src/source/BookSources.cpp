/*
 * Turns the text of a source file into BookSource records marked with what cannot run, finds the
 * record for a book address, and merges one source file into another. Parse takes the objects from
 * SourceObjects, has SourceOf read each one, and then builds patterns and origins in lists that
 * share their indexes with m_sources. ForAddress relies on that when it goes from exact base to
 * pattern to origin. MergeBookSources works on the JSON values themselves, so fields that
 * BookSource does not hold survive, and parses the taken sources only to report on them.
 */
#include "source/BookSources.h"

#include "source/RuleText.h"
#include "source/RuleVariables.h"
#include "source/SourceLog.h"
#include "text/CodePage.h"
#include "text/HttpAddress.h"
#include "text/ShownText.h"
#include "text/TextSearch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <chrono>
#include <unordered_map>

namespace qw {
namespace {

/// What finding a book's source by the sources' address patterns may cost: steps a pattern,
/// and time for all of them.
constexpr std::uint32_t kPatternSteps = 100'000;
constexpr std::chrono::milliseconds kPatternTime{50};

// A field as text: a string as it is, a number or a truth value as written, an object or
// an array as its JSON.
std::string FieldText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString().toStdString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // A whole number is written without a decimal part, so 3.0 becomes "3", while 1.5 takes
        // the other branch and stays "1.5".
        return number == static_cast<double>(static_cast<long long>(number))
                   ? std::to_string(static_cast<long long>(number))
                   : QString::number(number, 'g', 17).toStdString();
    }
    case QJsonValue::Bool:
        return value.toBool() ? "true" : "false";
    case QJsonValue::Object:
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact).toStdString();
    case QJsonValue::Array:
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact).toStdString();
    // Null and a missing field both read as "", so callers need not test whether a field is there.
    default:
        return {};
    }
}

// Takes a truth value or the words "true" and "false" in either case. Everything else gives the
// fallback, so an "enabled" of 0 or "no" still leaves the source enabled.
bool TruthOf(const QJsonValue& value, bool fallback)
{
    if (value.isBool())
        return value.toBool();
    if (value.isString()) {
        const std::string text = FoldedAscii(TrimmedBlanks(value.toString().toStdString()));
        return text == "true" ? true : text == "false" ? false : fallback;
    }
    return fallback;
}

// Text is read as a whole number after trimming, so " 12 " gives 12. Text that is no whole number,
// and a missing field, give 0, the same as the default customOrder.
int NumberOf(const QJsonValue& value)
{
    if (value.isDouble())
        return value.toInt();
    if (value.isString()) {
        bool ok = false;
        const int number = value.toString().trimmed().toInt(&ok);
        return ok ? number : 0;
    }
    return 0;
}

// An object, given as one or as a string that holds one; empty otherwise.
QJsonObject ObjectOf(const QJsonValue& value, bool* readable)
{
    *readable = true;
    if (value.isObject())
        return value.toObject();
    if (value.isString() && !TrimmedBlanks(value.toString().toStdString()).empty()) {
        const QJsonDocument inner = QJsonDocument::fromJson(value.toString().toUtf8());
        if (inner.isObject())
            return inner.object();
        *readable = false;
    }
    // A missing field, a blank string or a value of another kind also ends here, with readable
    // still true. Only a string that has text but holds no object counts as unreadable.
    return {};
}

bool StartsWithScript(std::string_view text)
{
    const std::string folded = FoldedAscii(TrimmedBlanks(text));
    return folded.starts_with("@js:") || folded.starts_with("<js>");
}

// Why the source's table of contents cannot give the newest chapter here; "" when it can.
std::string TocUnsupported(const BookSource& source, bool readable, int sourceType, const std::string& formatJs)
{
    // The first reason found is the one returned, so the tests go from the whole table of contents
    // down to its single rules.
    if (!readable)
        return "ruleToc is not JSON";
    if (sourceType == 3)
        return "a download site has no table of contents";
    if (TrimmedBlanks(source.chapterList).empty())
        return "no chapterList rule";
    if (TrimmedBlanks(source.chapterName).empty())
        return "no chapterName rule";
    if (!TrimmedBlanks(formatJs).empty())
        return "formatJs: needs a script";
    if (const std::string why = UnsupportedRule(source.chapterList); !why.empty())
        return "chapterList: " + why;
    // The entries' rule is not a template: the reader it was written for fills none there.
    if (source.chapterList.find("{{") != std::string::npos || source.chapterList.find("##") != std::string::npos ||
        FoldedAscii(source.chapterList).find("@get:") != std::string::npos)
        return "chapterList: {{…}}, @get or ## is not read there";
    for (const auto& [field, rule] : {std::pair{"tocUrl", &source.tocUrl},
                                      {"chapterName", &source.chapterName},
                                      {"nextTocUrl", &source.nextTocUrl}}) {
        if (const std::string why = UnsupportedRule(*rule); !why.empty())
            return std::string(field) + ": " + why;
    }
    return {};
}

// Never rejects an object: what cannot run is recorded in unsupported, tocUnsupported or leftOut,
// and the source is returned all the same. The caller has already made sure that bookSourceUrl is
// not blank.
BookSource SourceOf(const QJsonObject& object)
{
    BookSource source;
    source.url = FieldText(object.value(QStringLiteral("bookSourceUrl")));
    source.name = FieldText(object.value(QStringLiteral("bookSourceName")));
    source.group = FieldText(object.value(QStringLiteral("bookSourceGroup")));
    source.enabled = TruthOf(object.value(QStringLiteral("enabled")), true);
    source.urlPattern = FieldText(object.value(QStringLiteral("bookUrlPattern")));
    source.customOrder = NumberOf(object.value(QStringLiteral("customOrder")));
    source.cookieJar = TruthOf(object.value(QStringLiteral("enabledCookieJar")), true);
    // Keeps the first reason only, so the order of the checks below decides what the reader is
    // told. A source with both a loginCheckJs and a scripted header is reported for its
    // loginCheckJs.
    const auto refuse = [&](std::string why) {
        if (source.unsupported.empty())
            source.unsupported = std::move(why);
    };
    if (object.value(QStringLiteral("sourceUrls")).isArray())
        refuse("a list of other source files, which are not fetched");
    if (!TrimmedBlanks(FieldText(object.value(QStringLiteral("loginCheckJs")))).empty())
        refuse("loginCheckJs: needs a script on every page");

    const QJsonValue header = object.value(QStringLiteral("header"));
    const std::string headerText = FieldText(header);
    // Only a header given as a string can be a script as a whole. One given as an object goes to
    // the other branch, where each line's value is tested by itself.
    if (header.isString() && StartsWithScript(headerText)) {
        refuse("header: needs a script");
    } else {
        bool readable = true;
        const QJsonObject lines = ObjectOf(header, &readable); // unreadable: no header lines, no error
        for (auto line = lines.begin(); line != lines.end(); ++line) {
            const std::string name = line.key().toStdString();
            if (FoldedAscii(name) == "proxy")
                continue; // a proxy setting, not a header line
            const std::string value = FieldText(line.value());
            if (const std::string why = UnsupportedRule(value); !why.empty())
                refuse("header " + name + ": " + why);
            source.headers.emplace_back(name, value);
        }
    }

    bool readable = true;
    const QJsonObject info = ObjectOf(object.value(QStringLiteral("ruleBookInfo")), &readable);
    source.init = FieldText(info.value(QStringLiteral("init")));
    source.lastChapter = FieldText(info.value(QStringLiteral("lastChapter")));
    source.updateTime = FieldText(info.value(QStringLiteral("updateTime")));
    source.tocUrl = FieldText(info.value(QStringLiteral("tocUrl")));
    source.bookNameRule = FieldText(info.value(QStringLiteral("name")));
    // A script in init refuses the source at once, whereas one in lastChapter is judged further
    // down, when it is known whether the table of contents can stand in for it.
    if (const std::string why = UnsupportedRule(source.init); !why.empty())
        refuse("init: " + why);
    // Of the other fields only their puts run; a put that cannot is the source's trouble.
    for (const char* field : {"name", "author", "kind", "wordCount", "intro", "coverUrl"}) {
        const std::string rule = FieldText(info.value(QLatin1String(field)));
        std::string puts;
        // Only the pieces PutsOf finds are joined and tested for scripts, so a script elsewhere in
        // such a field does not count against the source. PutsReadable still gets the whole rule.
        for (const auto& [start, length] : PutsOf(rule))
            puts += rule.substr(start, length);
        if (const std::string why = UnsupportedRule(puts); !why.empty() || !PutsReadable(rule))
            refuse(std::string(field) + ": " + (why.empty() ? "an @put that is not read here" : why));
        const bool after = std::string_view(field) == "intro" || std::string_view(field) == "coverUrl";
        (after ? source.putsAfter : source.putsBefore) += puts;
    }
    // The time is the chapter's companion: a rule that cannot run is left out, not the source.
    if (const std::string why = UnsupportedRule(source.updateTime); !why.empty()) {
        source.updateTime.clear();
        source.leftOut = "updateTime " + why;
    }

    bool tocReadable = true;
    const QJsonObject toc = ObjectOf(object.value(QStringLiteral("ruleToc")), &tocReadable);
    source.chapterList = FieldText(toc.value(QStringLiteral("chapterList")));
    source.chapterName = FieldText(toc.value(QStringLiteral("chapterName")));
    source.nextTocUrl = FieldText(toc.value(QStringLiteral("nextTocUrl")));
    // Has to come after tocUrl and the three ruleToc fields are set, because TocUnsupported reads
    // them from the source.
    source.tocUnsupported =
        TocUnsupported(source, tocReadable, NumberOf(object.value(QStringLiteral("bookSourceType"))),
                       FieldText(toc.value(QStringLiteral("formatJs"))));

    const std::string lastChapterWhy = UnsupportedRule(source.lastChapter);
    // A blank rule counts as refused too, since it could never give a chapter.
    source.lastChapterRefused = !lastChapterWhy.empty() || TrimmedBlanks(source.lastChapter).empty();
    // The source is refused only when both ways to the newest chapter are closed. A lastChapter
    // with a script beside a readable table of contents leaves unsupported empty, and the source
    // runs.
    if (source.lastChapterRefused && !source.ReadsToc()) {
        if (!readable)
            refuse("ruleBookInfo is not JSON");
        else if (!lastChapterWhy.empty())
            refuse("lastChapter: " + lastChapterWhy);
        else if (TrimmedBlanks(source.chapterList).empty())
            refuse("no lastChapter rule and no table of contents");
        else
            refuse("no lastChapter rule; table of contents: " + source.tocUnsupported);
    }
    return source;
}

// The source objects of a file's text, in order; nullopt, with the reason, when it is none.
std::optional<QJsonArray> SourceObjects(std::string_view json, std::string* error)
{
    // Measured before parsing, so an oversized text costs no parse.
    if (static_cast<long long>(json.size()) > kMaxBookSourcesBytes) {
        *error = "文件超过 16 MiB";
        return std::nullopt;
    }
    // Blank text is an empty list and no error. MergeBookSources depends on this when there is no
    // sources file yet and existing is "".
    if (TrimmedBlanks(json).empty())
        return QJsonArray();
    QJsonParseError parseError{};
    // fromRawData wraps the caller's bytes without copying them, so json must stay alive until the
    // parse has returned.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(json.data(), static_cast<qsizetype>(json.size())), &parseError);
    if (document.isNull()) {
        *error = "不是 JSON：" + parseError.errorString().toStdString() + "（第 " + std::to_string(parseError.offset) +
                 " 字节）";
        return std::nullopt;
    }
    // A file with a single source and no array around it becomes an array of one, so callers
    // handle one shape only.
    if (document.isObject())
        return QJsonArray{document.object()};
    return document.array();
}

// Gives "" for a value that is no object, which Parse and MergeBookSources then skip along with
// objects whose url is blank.
std::string UrlOf(const QJsonValue& value)
{
    return value.isObject() ? FieldText(value.toObject().value(QStringLiteral("bookSourceUrl"))) : std::string();
}

} // namespace

// Where a page comes from, as a source names it: the host without a leading "www.", and the
// port, a scheme's own (80, 443) standing for both schemes.
std::optional<BookSources::Origin> BookSources::OriginOf(TextView address)
{
    const std::optional<HttpAddress> parsed = CrackHttpAddress(address);
    if (!parsed || parsed->host.empty())
        return std::nullopt;
    std::string host = FoldedAscii(parsed->host);
    if (host.starts_with("www."))
        host.erase(0, 4);
    // Port 443 over https and port 80 over http both become 0, so the two schemes of a host
    // compare equal. Port 8080 stays 8080 and matches only a source that names it.
    const int port = parsed->port == (parsed->secure ? 443 : 80) ? 0 : parsed->port;
    return Origin{std::move(host), port};
}

const BookSource* BookSources::ByUrl(std::string_view url) const
{
    // A later source of the same bookSourceUrl already took the earlier one's place.
    const auto found =
        std::find_if(m_sources.begin(), m_sources.end(), [url](const BookSource& source) { return source.url == url; });
    // The pointer leads into m_sources, so it is good only while this object lives and is not
    // assigned to. The same holds for what ForAddress returns.
    return found == m_sources.end() ? nullptr : &*found;
}

const BookSource* BookSources::ForAddress(TextView address) const
{
    const std::string utf8 = AnsiToUtf8(address);
    // The base: the address up to the first "/" from its tenth character, past "https://".
    const std::string folded = FoldedAscii(std::string_view(utf8).substr(0, 8));
    if (folded.starts_with("http://") || folded.starts_with("https://")) {
        // With an https scheme of 8 characters and a host of 11, the slash is found at index 19
        // and base is the 19 characters before it. Without a slash, base is the whole address. The
        // comparison is exact, so a bookSourceUrl ending in "/" does not match here and is left to
        // the later steps.
        const std::size_t slash = utf8.size() > 9 ? utf8.find('/', 9) : std::string::npos;
        const std::string_view base = std::string_view(utf8).substr(0, slash);
        for (const BookSource& source : m_sources) {
            if (source.enabled && source.url == base)
                return &source;
        }
    }
    // A shared file may hold thousands of patterns, some written to backtrack: each gets a
    // small number of steps, and all of them together kPatternTime, whatever the file.
    const auto deadline = std::chrono::steady_clock::now() + kPatternTime;
    for (const std::size_t i : m_patternOrder) {
        if (m_sources[i].enabled && m_patterns[i] && m_patterns[i]->MatchesWhole(utf8, kPatternSteps))
            return &m_sources[i];
        // Looked at after each pattern, so one match may run past the deadline, but only by what
        // its own step limit allows. Running out of time ends the pattern search alone, and the
        // origins below are still tried.
        if (std::chrono::steady_clock::now() > deadline) {
            // The host alone: an address may carry a name, a password or a token.
            const std::optional<HttpAddress> parsed = CrackHttpAddress(address);
            qCWarning(lcSource).noquote() << "book sources: the address patterns took too long for a book at"
                                          << QString::fromStdString(parsed ? AnsiToUtf8(parsed->host) : "?");
            break;
        }
    }
    const std::optional<Origin> origin = OriginOf(address);
    // The loop does not start without an origin for the address. Otherwise two empty optionals
    // would compare equal, and a source whose own url has no origin would match.
    for (std::size_t i = 0; origin && i < m_sources.size(); ++i) {
        if (m_sources[i].enabled && m_origins[i] == origin)
            return &m_sources[i];
    }
    return nullptr;
}

std::string UnsupportedRule(std::string_view rule)
{
    const std::string folded = FoldedAscii(rule);
    // Searched in the folded copy, so "@JS:" is found as well as "@js:". The markers count
    // anywhere in the rule, not just at its start.
    if (folded.find("<js>") != std::string::npos || folded.find("@js:") != std::string::npos ||
        folded.find("java.") != std::string::npos)
        return "needs a script";
    if (!PutsReadable(rule))
        return "an @put that is not read here";
    // {{X}} holds a rule only when X starts as a rule does; anything else is a script.
    for (std::size_t open = rule.find("{{"); open != std::string_view::npos; open = rule.find("{{", open + 2)) {
        // An opening "{{" that is never closed ends the scan without refusing the rule.
        const std::size_t close = rule.find("}}", open + 2);
        if (close == std::string_view::npos)
            break;
        const std::string_view inside = TrimmedBlanks(rule.substr(open + 2, close - open - 2));
        if (!inside.starts_with("@") && !inside.starts_with("$.") && !inside.starts_with("$[") &&
            !inside.starts_with("//"))
            return "needs a script";
        // Moves on to the closing braces, so the next search starts after them. In "{{$.a}}-{{b}}"
        // the first pair closes at 5, the search resumes at 7 and finds the second pair at 8,
        // whose "b" starts like no rule and so needs a script.
        open = close;
    }
    return {};
}

BookSources BookSources::Parse(std::string_view json, std::string* error)
{
    BookSources sources;
    std::string why;
    const std::optional<QJsonArray> objects = SourceObjects(json, &why);
    if (!objects) {
        if (error)
            *error = why;
        return sources;
    }
    // Maps each url to its index in m_sources. A repeated url overwrites the record at that index,
    // so the later source inherits the earlier one's rank in file order: A, B and a second A end
    // as the second A, then B.
    std::unordered_map<std::string, std::size_t> placeOf;
    for (const QJsonValue& value : *objects) {
        if (TrimmedBlanks(UrlOf(value)).empty())
            continue;
        BookSource source = SourceOf(value.toObject());
        if (const auto known = placeOf.find(source.url); known != placeOf.end()) {
            sources.m_sources[known->second] = std::move(source);
            continue;
        }
        placeOf.emplace(source.url, sources.m_sources.size());
        sources.m_sources.push_back(std::move(source));
    }
    // Done only once the repeats are settled, with one push to each list for every source, so that
    // index i means the same source in all three. A blank pattern or "NONE" still pushes an empty
    // entry to keep the lists in step.
    for (const BookSource& source : sources.m_sources) {
        const std::string_view pattern = TrimmedBlanks(source.urlPattern);
        sources.m_patterns.push_back(pattern.empty() || pattern == "NONE" ? std::nullopt : JavaRegex::Compile(pattern));
        sources.m_origins.push_back(OriginOf(Utf8ToAnsi(TrimmedBlanks(source.url))));
    }
    for (std::size_t i = 0; i < sources.m_sources.size(); ++i) {
        if (sources.m_patterns[i])
            sources.m_patternOrder.push_back(i);
    }
    // Sorts indexes rather than sources, which leaves the file order in m_sources untouched for
    // the base and origin searches. The sort must be stable: customOrder values 5, 0, 5 give the
    // order 1, 0, 2.
    std::stable_sort(sources.m_patternOrder.begin(), sources.m_patternOrder.end(), [&](std::size_t a, std::size_t b) {
        return sources.m_sources[a].customOrder < sources.m_sources[b].customOrder;
    });
    return sources;
}

SourceImport MergeBookSources(std::string_view existing, std::string_view imported)
{
    SourceImport result;
    std::string error;
    const std::optional<QJsonArray> incoming = SourceObjects(imported, &error);
    // The existing text is read only after the imported one proved readable, so error holds one
    // message, and incoming tells below which of the two files it is about.
    const std::optional<QJsonArray> kept = incoming ? SourceObjects(existing, &error) : std::nullopt;
    if (!incoming || !kept) {
        result.error = incoming ? "书源.json " + error : error;
        return result;
    }
    QJsonArray merged = *kept;
    // When the existing file repeats a url, the last place is kept. Parse lets the last of such
    // sources count, so replacing that one is what makes the imported source take effect.
    std::unordered_map<std::string, qsizetype> placeOf;
    for (qsizetype i = 0; i < merged.size(); ++i)
        if (const std::string url = UrlOf(merged.at(i)); !TrimmedBlanks(url).empty())
            placeOf[url] = i;
    QJsonArray taken;
    for (const QJsonValue& value : *incoming) {
        const std::string url = UrlOf(value);
        if (TrimmedBlanks(url).empty())
            continue;
        taken.append(value);
        if (const auto known = placeOf.find(url); known != placeOf.end()) {
            merged.replace(known->second, value);
            continue;
        }
        // Recorded before the append, while size() is still the index the new value will get. A
        // repeat later in the imported file then replaces this entry and adds no second one.
        placeOf.emplace(url, merged.size());
        merged.append(value);
    }
    // Returns before merged is set, so an import that brought no source leaves the caller no new
    // text.
    if (taken.isEmpty()) {
        result.error = "文件中没有书源";
        return result;
    }
    const std::string takenText = QJsonDocument(taken).toJson(QJsonDocument::Compact).toStdString();
    // The taken list may hold repeats, and parsing folds them, so imported counts distinct
    // sources: three objects of which two share a url count as 2.
    const BookSources parsed = BookSources::Parse(takenText);
    for (const BookSource& source : parsed.Sources()) {
        ++result.imported;
        // Runs() also asks whether the source is enabled. A disabled one is listed as "disabled"
        // even if its rules could not run either.
        if (source.Runs())
            ++result.runnable;
        else
            result.refused.emplace_back(source.name.empty() ? source.url : source.name,
                                        source.enabled ? source.unsupported : "disabled");
    }
    result.merged = QJsonDocument(merged).toJson(QJsonDocument::Indented).toStdString();
    return result;
}

std::string ImportSummary(const SourceImport& result)
{
    if (!result.error.empty())
        return "没有导入书源：" + result.error;
    std::string text = "导入了 " + std::to_string(result.imported) + " 个书源，其中 " +
                       std::to_string(result.runnable) + " 个可以使用。";
    constexpr std::size_t kShown = 20;
    if (!result.refused.empty())
        text += "\n\n不能使用的书源：";
    for (std::size_t i = 0; i < result.refused.size() && i < kShown; ++i) {
        // Appended piece by piece: GCC 12 warns of a false overlap in "\n" + std::string.
        text += '\n';
        text += ShownUtf8(result.refused[i].first);
        text += "：";
        text += ShownUtf8(result.refused[i].second);
    }
    // With 25 refused sources, 20 are listed and this line reports the other 5.
    if (result.refused.size() > kShown)
        text += "\n……另有 " + std::to_string(result.refused.size() - kShown) + " 个";
    return text;
}

} // namespace qw

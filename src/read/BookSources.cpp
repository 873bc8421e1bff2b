/*
 * Turns source JSON into an ordered list of sources and picks the one that applies to an address.
 * Parsing builds each source from its object, notes the first reason it cannot be run, and then
 * compiles the address patterns into a second list with the same indexes. The lookup walks both
 * lists together, so they must stay equal in length and order.
 */
#include "read/BookSources.h"

#include "http/HttpAddress.h"
#include "read/RuleText.h"
#include "text/CodePage.h"
#include "text/TextSearch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <unordered_map>

namespace qw {
namespace {

// A field as text: a string as it is, a number or a truth value as written, an object or
// an array as its JSON.
std::string FieldText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString().toStdString();
    case QJsonValue::Double: {
        // Whole numbers lose their decimal point, so 5.0 becomes "5", while 1.5 takes the other
        // branch and stays "1.5".
        const double number = value.toDouble();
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
    default:
        return {};
    }
}

// Text counts too, whatever its case or surrounding blanks: " TRUE " is true. A number, null or
// other text gives the fallback, so an `enabled` of 0 leaves a source on.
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
    // A blank string counts as an absent object and stays readable; only text that does not hold
    // an object clears the flag.
    if (value.isString() && !TrimmedBlanks(value.toString().toStdString()).empty()) {
        const QJsonDocument inner = QJsonDocument::fromJson(value.toString().toUtf8());
        if (inner.isObject())
            return inner.object();
        *readable = false;
    }
    return {};
}

bool StartsWithScript(std::string_view text)
{
    const std::string folded = FoldedAscii(TrimmedBlanks(text));
    return folded.starts_with("@js:") || folded.starts_with("<js>");
}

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
    // Only the first reason is kept, so the order of the checks below decides which one is
    // reported. Filling in the fields goes on after a refusal.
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
            // A header line with an unsupported value is still stored; the refusal marks the
            // source as a whole.
            source.headers.emplace_back(name, value);
        }
    }

    bool readable = true;
    const QJsonObject info = ObjectOf(object.value(QStringLiteral("ruleBookInfo")), &readable);
    if (!readable)
        refuse("ruleBookInfo is not JSON");
    source.init = FieldText(info.value(QStringLiteral("init")));
    source.lastChapter = FieldText(info.value(QStringLiteral("lastChapter")));
    source.updateTime = FieldText(info.value(QStringLiteral("updateTime")));
    // An absent ruleBookInfo also ends here: it reads as an empty object, which has no
    // lastChapter.
    if (readable && TrimmedBlanks(source.lastChapter).empty())
        refuse("no lastChapter rule");
    for (const auto& [field, rule] :
         {std::pair{"init", &source.init}, {"lastChapter", &source.lastChapter}, {"updateTime", &source.updateTime}}) {
        // An empty rule passes, so init and updateTime may be left out.
        if (const std::string why = UnsupportedRule(*rule); !why.empty())
            refuse(std::string(field) + ": " + why);
    }
    return source;
}

// Where a page comes from, as a source names it: the host without a leading "www.", and the
// port, a scheme's own (80, 443) standing for both schemes.
struct Origin
{
    std::string host;
    int port = 0;
    bool operator==(const Origin&) const = default;
};

std::optional<Origin> OriginOf(TextView address)
{
    const std::optional<HttpAddress> parsed = CrackHttpAddress(address);
    if (!parsed || parsed->host.empty())
        return std::nullopt;
    std::string host = FoldedAscii(parsed->host);
    if (host.starts_with("www."))
        host.erase(0, 4);
    // Port 443 on a secure address and port 80 on a plain one both become 0, so the two schemes
    // compare equal. Port 443 on a plain address stays 443 and matches only that port.
    const int port = parsed->port == (parsed->secure ? 443 : 80) ? 0 : parsed->port;
    return Origin{std::move(host), port};
}

} // namespace

// The first enabled source that fits wins, in list order; customOrder is not looked at. Host and
// pattern are tried per source, so an earlier source's pattern beats a later source's host. A
// source marked unsupported can be returned too. The pointer leads into this object's list and is
// valid only as long as that list is.
const BookSource* BookSources::ForAddress(TextView address) const
{
    const std::optional<Origin> origin = OriginOf(address);
    const std::string utf8 = AnsiToUtf8(address);
    for (std::size_t i = 0; i < m_sources.size(); ++i) {
        const BookSource& source = m_sources[i];
        if (!source.enabled)
            continue;
        // Without the check on `origin`, an address that cannot be parsed would equal a source URL
        // that cannot be parsed either, as two empty optionals compare equal.
        if (origin && OriginOf(Utf8ToAnsi(TrimmedBlanks(source.url))) == origin)
            return &source;
        if (m_patterns[i] && m_patterns[i]->MatchesWhole(utf8))
            return &source;
    }
    return nullptr;
}

// Returns the reason, or an empty string when nothing unsupported is found. The markers are looked
// for in a lower-cased copy and anywhere in the rule, so "@JS:" in the middle counts.
std::string UnsupportedRule(std::string_view rule)
{
    const std::string folded = FoldedAscii(rule);
    if (folded.find("<js>") != std::string::npos || folded.find("@js:") != std::string::npos ||
        folded.find("java.") != std::string::npos)
        return "needs a script";
    if (folded.find("@get:") != std::string::npos || folded.find("@put:") != std::string::npos)
        return "needs variables";
    // {{X}} holds a rule only when X starts as a rule does; anything else is a script.
    for (std::size_t open = rule.find("{{"); open != std::string_view::npos; open = rule.find("{{", open + 2)) {
        const std::size_t close = rule.find("}}", open + 2);
        // An opening "{{" that is never closed is left as plain text.
        if (close == std::string_view::npos)
            break;
        // For "{{$.name}}" open is 0 and close is 8, so six characters from 2 give "$.name", which
        // passes. "{{page+1}}" gives "page+1" and is refused.
        const std::string_view inside = TrimmedBlanks(rule.substr(open + 2, close - open - 2));
        if (!inside.starts_with("@") && !inside.starts_with("$.") && !inside.starts_with("$[") &&
            !inside.starts_with("//"))
            return "needs a script";
        // The loop's next search starts two characters on, just past this "}}".
        open = close;
    }
    return {};
}

BookSources BookSources::Parse(std::string_view json, std::string* error)
{
    BookSources sources;
    QJsonParseError parseError{};
    // The bytes are wrapped without a copy, so `json` must stay alive until the parse returns; the
    // document does not refer to them afterwards.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(json.data(), static_cast<qsizetype>(json.size())), &parseError);
    // `error` may be null and is written only on failure, so a caller that tests it must pass it
    // in empty.
    if (document.isNull()) {
        if (error)
            *error =
                "not JSON: " + parseError.errorString().toStdString() + " at byte " + std::to_string(parseError.offset);
        return sources;
    }
    QJsonArray objects;
    // A file holding a single object is treated as a list of one.
    if (document.isArray())
        objects = document.array();
    else
        objects.append(document.object());
    std::unordered_map<std::string, std::size_t> placeOf;
    for (const QJsonValue& value : objects) {
        if (!value.isObject())
            continue;
        BookSource source = SourceOf(value.toObject());
        // The URL identifies a source, so an entry without one is dropped silently.
        if (TrimmedBlanks(source.url).empty())
            continue;
        // A repeated URL replaces the earlier source but keeps its place: A, B, A gives the second
        // A, then B. URLs are compared exactly as written, blanks and case included.
        if (const auto known = placeOf.find(source.url); known != placeOf.end()) {
            sources.m_sources[known->second] = std::move(source);
            continue;
        }
        // The size before the append is the new source's index. The URL must be copied here,
        // before the source is moved away.
        placeOf.emplace(source.url, sources.m_sources.size());
        sources.m_sources.push_back(std::move(source));
    }
    // Done after the duplicates are settled, so pattern i belongs to source i. A blank pattern or
    // "NONE" still adds an empty entry, which keeps the indexes aligned and leaves that source to
    // match by host alone.
    for (const BookSource& source : sources.m_sources) {
        const std::string_view pattern = TrimmedBlanks(source.urlPattern);
        sources.m_patterns.push_back(pattern.empty() || pattern == "NONE" ? std::nullopt : JavaRegex::Compile(pattern));
    }
    return sources;
}

} // namespace qw

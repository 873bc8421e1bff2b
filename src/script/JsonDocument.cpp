/*
 * Turns path operations into short pieces of JavaScript, runs them in the document's engine and
 * reads the results back as text, a truth value or a number. A path goes through ResolvePath
 * first, which makes it an expression the script can contain. Parse, SetValue and SetJson take
 * JSON by another road: LoadJsonValue checks and parses it into a global, and a second script
 * assigns that global to its place. Host() must come before such scripts, since it puts the helper
 * functions and the document variable into a new engine.
 */
#include "script/JsonDocument.h"

#include "script/JsonHelperScript.h"
#include "script/JsonText.h"
#include "script/ScriptHost.h"
#include "text/CodePage.h"
#include "text/QtText.h"
#include "text/TextMarkers.h"

#include <QJSEngine>

#include <charconv>
#include <cmath>

namespace qw {
namespace {

// The JavaScript endings that give stored backslashes back: as one backslash in plain
// text, and as an escaped one inside JSON output so that the output stays JSON.
constexpr TextView kPlainBackslashes = ".replace(str_reg, '\\\\')";
// Two readers halve the escaping: eight backslashes here are four in the script and two in the
// string it makes, which a JSON reader takes as one.
constexpr TextView kJsonBackslashes = ".replace(str_reg, '\\\\\\\\')";
const QString kValueGlobal = QStringLiteral("__quillwatch_value");

const Text& LeafSeparator()
{
    static const Text separator = Utf8ToAnsi("[2020年7月20日20时0分0秒]");
    return separator;
}

// A text as a single-quoted script literal: backslashes, quotes, CR and LF escaped.
Text QuotedLiteral(TextView value)
{
    Text literal = "'";
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (IsLeadByte(c) && i + 1 < value.size()) {
            literal += c; // a two-byte character is copied whole: its second byte may be 0x5C
            literal += value[++i];
            continue;
        }
        switch (c) {
        case '\\':
            literal += "\\\\";
            break;
        case '\'':
            literal += "\\'";
            break;
        case '"':
            literal += "\\\"";
            break;
        case '\r':
            literal += "\\r";
            break;
        case '\n':
            literal += "\\n";
            break;
        default:
            literal += c;
        }
    }
    literal += "'";
    return literal;
}

// to_chars picks the shortest digits that read back as the same double, so 0.1 stays 0.1, and
// needs far fewer than 64 characters. NaN and the infinities are spelled by hand because its nan
// and inf are not JavaScript names.
Text ShortestNumberText(double number)
{
    if (std::isnan(number))
        return "NaN";
    if (std::isinf(number))
        return number > 0 ? "Infinity" : "-Infinity";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    return Text(buffer, result.ptr);
}

} // namespace

JsonDocument::JsonDocument()
{
    InitEngine();
}

// Only this document changes to the new host; copies made earlier keep the old one with its
// values.
void JsonDocument::InitEngine()
{
    // The engine itself is made when first used, so a document that is parsed straight
    // away (which makes a new engine) pays for one engine, not two.
    m_host = std::make_shared<ScriptHost>();
    m_host->language = QStringLiteral("JavaScript");
}

ScriptHost& JsonDocument::Host()
{
    // Copies share the host, so whether it is prepared is kept with it.
    if (!m_host->prepared) {
        // ScriptHost::Reset clears this flag, so the next call installs the helpers again and
        // starts from an empty object.
        m_host->prepared = true;
        m_host->Evaluate(QString::fromUtf16(kJsonHelperScript));
        m_host->Evaluate(ToQString("var " + m_documentName +
                                   " = {}, str_Code = String.fromCharCode(9216), str_reg = new RegExp(str_Code, 'g')"));
    }
    return *m_host;
}

std::optional<Text> JsonDocument::EvalText(const Text& code)
{
    const auto value = Host().Evaluate(ToQString(code));
    if (!value)
        return std::nullopt;
    // A script result of null or undefined becomes "" here, so nullopt is left to mean that the
    // script failed.
    return ValueText(*value);
}

// A script that throws counts as false, which lets ResolvePath try out a path that may lead
// through missing members.
bool JsonDocument::EvalBool(const Text& code)
{
    const auto value = Host().Evaluate(ToQString(code));
    return value && value->toBool();
}

double JsonDocument::EvalNumber(const Text& code)
{
    // Nothing, and what has no number form, reads as 0, as a failed evaluation does.
    const auto value = Host().Evaluate(ToQString(code));
    if (!value || value->isUndefined() || value->isNull())
        return 0.0;
    const double number = value->toNumber();
    return std::isnan(number) && !value->isNumber() ? 0.0 : number;
}

bool JsonDocument::EvalOk(const Text& code)
{
    return Host().Evaluate(ToQString(code)).has_value();
}

bool JsonDocument::LoadJsonValue(TextView json, ScriptError* error)
{
    // A zero byte can stand nowhere in a JSON text; refuse it before it could cut the text.
    const std::u16string wide = json.find('\0') == TextView::npos ? DecodeToUtf16(json, kCodePageGbk) : u"\0";
    const JsonCheck check = CheckJsonText(wide);
    if (!check.wellFormed) {
        if (error) {
            *error = {};
            error->Number = 1;
            error->Source = "JSON";
            error->Description = "not a well-formed JSON text";
            error->Column = static_cast<int>(check.errorOffset) + 1;
        }
        return false;
    }
    QJSEngine& engine = Host().Engine();
    const QJSValue parse = engine.globalObject().property(QStringLiteral("JSON")).property(QStringLiteral("parse"));
    const QJSValue value = parse.call({QJSValue(QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size())))});
    if (value.isError())
        return false;
    engine.globalObject().setProperty(kValueGlobal, value);
    return true;
}

bool JsonDocument::Parse(TextView text, bool asScript, ScriptError* error)
{
    InitEngine();
    const Text& n = m_documentName;
    // A new engine starts with an empty object, which would pass the test at the end; null makes a
    // failed load give false.
    EvalOk("var " + n + " = null");
    bool refused = false;
    if (asScript) {
        Host().Evaluate(ToQString("var " + n + " = " + Text(text)));
    } else if (LoadJsonValue(text, error)) {
        EvalOk(n + " = __quillwatch_value");
    } else {
        refused = true;
    }
    // A text that fails the check has its record filled in already; the host's belongs to the last
    // script, which succeeded, and would wipe the reason out.
    if (error && !refused)
        *error = Host().Error();
    return EvalBool(n + " != null");
}

bool JsonDocument::Clear()
{
    return EvalOk(m_documentName + " = {}");
}

Text JsonDocument::ToJson()
{
    return EvalText("JSON.stringify(" + m_documentName + ")" + Text(kJsonBackslashes)).value_or(Text());
}

bool JsonDocument::ResolvePath(Text& path)
{
    const Text& n = m_documentName;
    // The path data['x'] also starts with da, but as long as no global of that name exists its
    // script throws, so it goes on to become da.data['x'].
    if (TextView(path).starts_with(n) && EvalBool(path + " != null"))
        return true;
    if (path.empty())
        path = n;
    else if (path.front() == '[')
        path = n + path;
    else
        path = n + "." + path;
    // The path is rewritten even when this is false: "" is now da, "[0]" is da[0] and "a.b" is
    // da.a.b, and the setters rely on that to create a member.
    return EvalBool(path + " != null");
}

Text JsonDocument::Resolved(TextView path)
{
    Text resolved(path);
    ResolvePath(resolved);
    return resolved;
}

bool JsonDocument::Exists(TextView path)
{
    Text copy(path);
    return ResolvePath(copy);
}

bool JsonDocument::SetValue(TextView path, TextView value, bool asJson)
{
    Text p(path);
    const bool resolved = ResolvePath(p);
    // The replacement works on the string after the literal is read, so a\b is stored with one
    // mark, not two.
    if (!asJson)
        return EvalOk(p + " = " + QuotedLiteral(value) + ".replace(/\\\\/g, str_Code)");
    const bool isObject = resolved && EvalText("Object.prototype.toString.call(" + p + ")") == "[object Object]";
    // An object is extended, not replaced: {"a":1} given {"b":2} holds both afterwards, and an
    // empty text leaves it as it is. SetJson replaces in the same case.
    if (isObject) {
        if (!LoadJsonValue(value.empty() ? TextView("{}") : value, nullptr))
            return false;
        return EvalOk(p + " = get__extend(" + p + ", __quillwatch_value)");
    }
    if (!LoadJsonValue(value, nullptr))
        return false;
    return EvalOk(p + " = __quillwatch_value");
}

bool JsonDocument::SetJson(TextView path, TextView json)
{
    const Text p = Resolved(path);
    if (!LoadJsonValue(json, nullptr))
        return false;
    return EvalOk(p + " = __quillwatch_value");
}

int JsonDocument::ValueType(TextView path)
{
    const Text p = Resolved(path);
    // A missing member is undefined, which also equals null. If a parent is missing, this script
    // and the next both throw, and the answer is TypeOther.
    if (EvalBool(p + " == null"))
        return TypeNull;
    const std::optional<Text> tag = EvalText("Object.prototype.toString.call(" + p + ")");
    if (!tag)
        return TypeOther;
    if (*tag == "[object String]")
        return TypeString;
    if (*tag == "[object Array]")
        return TypeArray;
    if (*tag == "[object Object]")
        return TypeObject;
    if (*tag == "[object Number]")
        return TypeNumber;
    if (*tag == "[object Boolean]")
        return TypeBoolean;
    return TypeOther;
}

Text JsonDocument::GetText(TextView path, bool asJson)
{
    const Text p = Resolved(path);
    const Text code =
        asJson ? "JSON.stringify(" + p + ")" + Text(kJsonBackslashes) : p + ".toString()" + Text(kPlainBackslashes);
    return EvalText(code).value_or(Text());
}

int JsonDocument::MemberNames(std::vector<Text>& names, TextView path)
{
    names = SplitItems(EvalText("get__name_All(" + Resolved(path) + ")").value_or(Text()), "\r\n");
    return static_cast<int>(names.size());
}

int JsonDocument::Count(TextView path)
{
    return static_cast<int>(EvalNumber("get__count(" + Resolved(path) + ")"));
}

JsonDocument JsonDocument::SubDocument(TextView path)
{
    // The way through JSON text makes an independent document: later changes on either side stay
    // there. For a missing path the text is "", Parse refuses it and the new document is null.
    const Text json = EvalText("JSON.stringify(" + Resolved(path) + ")" + Text(kJsonBackslashes)).value_or(Text());
    JsonDocument document;
    document.Parse(json);
    return document;
}

bool JsonDocument::Append(TextView value, TextView path, const JsonAppendWay& way)
{
    const Text p = Resolved(path);
    const Text v = way.asJson ? Text(value) : QuotedLiteral(value);
    return EvalOk("if (Object.prototype.toString.call(" + p + ") != '[object Array]') { " + p + " = new Array() } " +
                  p + (way.atFront ? ".unshift(" : ".push(") + v + ")");
}

JsonDocument JsonDocument::ItemDocument(int index, TextView path)
{
    const Text json =
        EvalText("JSON.stringify(" + Resolved(path) + "[" + std::to_string(index) + "])" + Text(kJsonBackslashes))
            .value_or(Text());
    JsonDocument document;
    document.Parse(json);
    return document;
}

Text JsonDocument::ItemText(int index, TextView path, bool asJson)
{
    const Text item = Resolved(path) + "[" + std::to_string(index) + "]";
    if (asJson)
        return EvalText("JSON.stringify(" + item + ")" + Text(kJsonBackslashes)).value_or(Text());
    // Any element in its text form; a missing one gives "".
    return EvalText("(function (v) { return v == null ? v : String(v)" + Text(kPlainBackslashes) + "; })(" + item + ")")
        .value_or(Text());
}

bool JsonDocument::SetItem(int index, TextView path, TextView value, bool raw)
{
    return EvalOk(Resolved(path) + "[" + std::to_string(index) + "] = " + (raw ? Text(value) : QuotedLiteral(value)));
}

bool JsonDocument::RemoveItem(int index, TextView path)
{
    // splice closes the gap, so later items move down by one, and a negative index counts from the
    // end. An index past the end removes nothing and still gives true.
    return EvalOk(Resolved(path) + ".splice(" + std::to_string(index) + ", 1)");
}

bool JsonDocument::Delete(TextView path)
{
    return EvalOk("delete " + Resolved(path));
}

bool JsonDocument::SetNumber(TextView path, double number)
{
    return EvalOk(Resolved(path) + " = " + ShortestNumberText(number));
}

double JsonDocument::GetNumber(TextView path)
{
    return EvalNumber(Resolved(path));
}

Text JsonDocument::GetJson(TextView path)
{
    return EvalText("JSON.stringify(" + Resolved(path) + ")" + Text(kJsonBackslashes)).value_or(Text());
}

ScriptHost* JsonDocument::GetControl() const
{
    // Copies share ownership; the pointer holds until the last document using this host is gone or
    // has been given a new one by Parse or InitEngine. The engine may still lack the helpers if no
    // operation ran before.
    return m_host.get();
}

int JsonDocument::LeafValues(std::vector<Text>& values, TextView path, bool recursive)
{
    const Text p = Resolved(path);
    // get__nodeValue adds to this global, so it must be emptied before each run or old values
    // would come back.
    EvalOk("var str_all = new Array()");
    // {"a":1,"b":{"c":"x"},"d":null} gives 1 alone, or 1 and x when recursive; null is not a leaf
    // here.
    EvalOk("get__nodeValue(" + p + ", " + (recursive ? "true" : "false") + ")");
    const Text joined =
        EvalText("str_all.join(" + QuotedLiteral(LeafSeparator()) + ")" + Text(kPlainBackslashes)).value_or(Text());
    values = SplitItems(joined, LeafSeparator());
    return static_cast<int>(values.size());
}

} // namespace qw

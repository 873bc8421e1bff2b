#pragma once
// One JSON value held in a script engine of its own and reached by path: a path is a
// JavaScript member expression on the document variable "da" (for example
// "data['rsp_body']['note_list'][0]"; a path that does not start as a full expression is
// taken relative to the document). Texts stored in text mode keep a backslash as U+2400
// inside and give it back on output. Every text taken as JSON is checked to be one
// well-formed JSON text first and then parsed as data, never run as script.

#include "script/ScriptError.h"
#include "text/Text.h"

#include <memory>
#include <optional>
#include <vector>

class QString;

namespace qw {

class ScriptHost;

/// How JsonDocument::Append adds its value.
struct JsonAppendWay
{
    bool asJson = false;  ///< the value is JSON text, not a string
    bool atFront = false; ///< before the first item instead of after the last
};

class JsonDocument
{
public:
    /// Value type codes.
    enum {
        TypeNull = 0,
        TypeBoolean = 1,
        TypeNumber = 2,
        TypeObject = 4,
        TypeArray = 5,
        TypeString = 6,
        TypeOther = -1
    };

    /// A new engine holding an empty object. Copies share the engine and so the document.
    JsonDocument();

    void InitEngine();
    /// Replaces the engine and loads `text`: a JSON text, or with `asScript` any script
    /// expression. True when the document is not null afterwards.
    bool Parse(TextView text, bool asScript = false, ScriptError* error = nullptr);
    bool Clear();
    Text ToJson();
    bool SetValue(TextView path, TextView value, bool asJson = false);
    bool SetJson(TextView path, TextView json);
    /// Rewrites `path` into a full expression on the document; true when it is not null.
    bool ResolvePath(Text& path);
    bool Exists(TextView path = {});
    int ValueType(TextView path = {});
    Text GetText(TextView path = {}, bool asJson = false);
    int MemberNames(std::vector<Text>& names, TextView path = {});
    int Count(TextView path = {});
    JsonDocument SubDocument(TextView path = {});
    /// Adds `value` to the array at `path`, making it an array first when it is none.
    bool Append(TextView value, TextView path = {}, const JsonAppendWay& way = {});
    JsonDocument ItemDocument(int index, TextView path = {});
    Text ItemText(int index, TextView path = {}, bool asJson = false);
    bool SetItem(int index, TextView path, TextView value, bool raw = false);
    bool RemoveItem(int index, TextView path = {});
    bool Delete(TextView path);
    bool SetNumber(TextView path, double number);
    double GetNumber(TextView path = {});
    Text GetJson(TextView path = {});
    ScriptHost* GetControl() const;
    int LeafValues(std::vector<Text>& values, TextView path = {}, bool recursive = false);

private:
    Text Resolved(TextView path);
    std::optional<Text> EvalText(const Text& code);
    bool EvalBool(const Text& code);
    double EvalNumber(const Text& code);
    bool EvalOk(const Text& code);
    /// Parses a JSON text as data into the global `__quillwatch_value`; false when refused.
    bool LoadJsonValue(TextView json, ScriptError* error);

    ScriptHost& Host();

    Text m_documentName = "da";
    std::shared_ptr<ScriptHost> m_host;
};

} // namespace qw

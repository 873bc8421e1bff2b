#pragma once
// Runs script code for the program and gives results back as text: statements and code
// added to one persistent global scope, expressions evaluated, procedures called. The
// language is JavaScript ("JScript"); "vbs" can be named but has no engine here, so every
// call then fails with a clear LastError. Every call has a time limit (10 s unless set;
// even "no limit" ends after 60 s), so no script can freeze the window.

#include "script/ScriptError.h"
#include "text/Text.h"

#include <memory>
#include <optional>

namespace qw {

class ScriptHost;

class ScriptEngine
{
public:
    /// Copies share one engine: code added through one is seen by the other.
    ScriptEngine();

    bool ExecuteStatement(TextView statement);
    Text Eval(TextView expression);
    void Reset();
    /// Why the most recent call failed; "" when it succeeded.
    Text LastError() const;
    /// The engine itself, for callers that need what this class does not wrap.
    ScriptHost* GetControl() const;
    /// Calls a global procedure with the arguments given before the first omitted one.
    Text Run(TextView procedure, std::optional<Text> a1 = std::nullopt, std::optional<Text> a2 = std::nullopt,
             std::optional<Text> a3 = std::nullopt, std::optional<Text> a4 = std::nullopt,
             std::optional<Text> a5 = std::nullopt, std::optional<Text> a6 = std::nullopt);
    /// 0 (or omitted): "JScript"; 1: "vbs"; others change nothing. Returns the language.
    Text Language(std::optional<int> kind = std::nullopt);
    /// Writes the limit in ms (omitted: -1, no limit of its own); returns it.
    int Timeout(std::optional<int> milliseconds = std::nullopt);
    int State(std::optional<int> value = std::nullopt);
    bool AllowUI(std::optional<bool> allow = std::nullopt);
    long long SitehWnd(std::optional<long long> window = std::nullopt);
    void AddCode(TextView code);
    /// The full record of the most recent failure.
    const ScriptError& Error() const;

private:
    std::shared_ptr<ScriptHost> m_host;
};

} // namespace qw

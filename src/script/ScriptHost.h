#pragma once
// One JavaScript engine with a persistent global scope, a time limit per call and a record
// of the last error: the script control that ScriptEngine and JsonDocument drive. Texts
// cross in and out as GBK.

#include "script/ScriptError.h"
#include "text/Text.h"

#include <QJSValue>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QJSEngine;

namespace qw {

class ScriptWatchdog;

class ScriptHost
{
public:
    /// What the script control does before anyone sets a limit.
    static constexpr int kDefaultTimeoutMs = 10000;
    /// Even "no limit" stops a script after this long, so it cannot freeze the window.
    static constexpr int kCeilingMs = 60000;

    ScriptHost();
    ~ScriptHost();
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    /// Runs code in the global scope. Absent when it threw, timed out, or the language
    /// has no engine; the reason is then in Error().
    std::optional<QJSValue> Evaluate(const QString& code);
    /// Calls a global function with text arguments.
    std::optional<QJSValue> Call(const QString& name, const std::vector<QString>& arguments);
    /// A fresh engine with an empty global scope (`prepared` is cleared too).
    void Reset();

    /// The engine, made on first use: making one costs more than a small evaluation.
    QJSEngine& Engine();

    const ScriptError& Error() const { return m_error; }
    QString language = QStringLiteral("JScript");
    int timeoutMs = kDefaultTimeoutMs;
    int state = 0;
    bool allowUi = true;
    long long siteWindow = 0;
    /// For the owner's own use: whether it has set the engine up.
    bool prepared = false;

private:
    bool LanguageRuns();
    void EnsureEngine();
    std::optional<QJSValue> Guarded(const std::function<QJSValue(QStringList&)>& run);

    std::unique_ptr<QJSEngine> m_engine;
    std::unique_ptr<ScriptWatchdog> m_watchdog;
    ScriptError m_error;
};

/// The text form of a script value: "" for undefined and null, JavaScript's own form else.
Text ValueText(const QJSValue& value);

} // namespace qw

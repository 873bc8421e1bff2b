/*
 * Owns one QJSEngine and runs code in it under a time limit. Evaluate, and Call through it, go to
 * Guarded, which clears the last error, checks the language, arms the watchdog, runs the code and
 * turns a timeout or an exception into the error record and an empty result. The engine is made on
 * first use and lives until Reset, so globals last from call to call.
 */
#include "script/ScriptHost.h"

#include "script/ScriptWatchdog.h"
#include "text/CodePage.h"
#include "text/QtText.h"

#include <QJSEngine>

namespace qw {
namespace {

// JScript's numbers for the kinds of error, so callers that look at Number see familiar ones.
int ErrorNumber(const QString& name)
{
    if (name == QLatin1String("SyntaxError"))
        return 1002;
    if (name == QLatin1String("ReferenceError"))
        return 5009;
    if (name == QLatin1String("TypeError"))
        return 5007;
    if (name == QLatin1String("RangeError"))
        return 5029;
    return 5022; // an exception thrown and not caught
}

} // namespace

Text ValueText(const QJSValue& value)
{
    if (value.isUndefined() || value.isNull())
        return {};
    return FromQString(value.toString());
}

ScriptHost::ScriptHost() = default;

ScriptHost::~ScriptHost()
{
    m_watchdog.reset(); // stop watching before the engine goes
}

void ScriptHost::Reset()
{
    m_watchdog.reset();
    m_engine.reset();
    // A new engine lacks its user's set-up, so JsonDocument must install its helpers again.
    prepared = false;
}

void ScriptHost::EnsureEngine()
{
    if (m_engine)
        return;
    m_engine = std::make_unique<QJSEngine>();
    m_watchdog = std::make_unique<ScriptWatchdog>(*m_engine);
}

QJSEngine& ScriptHost::Engine()
{
    EnsureEngine();
    return *m_engine;
}

bool ScriptHost::LanguageRuns()
{
    if (language == QLatin1String("JScript") || language == QLatin1String("JavaScript"))
        return true;
    m_error = {};
    m_error.Number = 5022;
    m_error.Source = "ScriptEngine";
    m_error.Description = Utf8ToAnsi("no engine for the script language \"" + language.toStdString() + "\" here");
    return false;
}

std::optional<QJSValue> ScriptHost::Guarded(const std::function<QJSValue(QStringList&)>& run)
{
    // Cleared first, so after a successful call the record is empty.
    m_error = {};
    if (!LanguageRuns())
        return std::nullopt;
    EnsureEngine();
    // 0 and negative limits mean the ceiling, and a larger limit is cut down to it, so the
    // watchdog is armed with a finite time in every case.
    const int limit = timeoutMs > 0 ? std::min(timeoutMs, kCeilingMs) : kCeilingMs;
    m_watchdog->Arm(std::chrono::milliseconds(limit));
    QStringList trace;
    const QJSValue result = run(trace);
    // Tested before the result, since whatever a stopped script returned is not its answer.
    if (m_watchdog->Disarm()) {
        m_error.Number = 5022;
        m_error.Source = "ScriptEngine";
        m_error.Description = "script stopped after " + std::to_string(limit) + " ms";
        return std::nullopt;
    }
    // An exception leaves a stack trace; an Error object also says so itself.
    if (trace.isEmpty() && !result.isError())
        return result;
    // A script can throw a plain value: throw 'x' has no name, so it gets number 5022 and the
    // description x.
    const QString name = result.isError() ? result.property(QStringLiteral("name")).toString() : QString();
    m_error.Number = ErrorNumber(name);
    m_error.Source = name.isEmpty() ? Text("JavaScript runtime error") : FromQString(name);
    m_error.Description =
        FromQString(result.isError() ? result.property(QStringLiteral("message")).toString() : result.toString());
    m_error.Text = FromQString(result.toString());
    m_error.Line = result.isError() ? result.property(QStringLiteral("lineNumber")).toInt() : 0;
    return std::nullopt;
}

std::optional<QJSValue> ScriptHost::Evaluate(const QString& code)
{
    return Guarded([&](QStringList& trace) { return m_engine->evaluate(code, QString(), 1, &trace); });
}

std::optional<QJSValue> ScriptHost::Call(const QString& name, const std::vector<QString>& arguments)
{
    // Called through apply in evaluated code, so an exception of any kind is noticed.
    QJSValue global = Engine().globalObject();
    QJSValue list = Engine().newArray(static_cast<uint>(arguments.size()));
    // Arguments arrive as strings, so a procedure that adds 1 and 2 with + gets 12.
    for (std::size_t i = 0; i < arguments.size(); ++i)
        list.setProperty(static_cast<quint32>(i), arguments[i]);
    // An unknown name gives undefined here; apply on it throws a TypeError, and the caller finds
    // number 5007.
    global.setProperty(QStringLiteral("__quillwatch_function"), global.property(name));
    global.setProperty(QStringLiteral("__quillwatch_arguments"), list);
    return Evaluate(QStringLiteral("__quillwatch_function.apply(null, __quillwatch_arguments)"));
}

} // namespace qw

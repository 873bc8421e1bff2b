/*
 * Wraps a shared ScriptHost in calls that take and return the program's own text: the input is
 * converted to QString, the host runs it, and the result comes back as text. A failed call leaves
 * its reason in the host, where LastError and Error read it until the next call replaces it.
 */
#include "script/ScriptEngine.h"

#include "script/ScriptHost.h"
#include "text/QtText.h"

#include <QJSEngine>

#include <vector>

namespace qw {

ScriptEngine::ScriptEngine() : m_host(std::make_shared<ScriptHost>()) {}

bool ScriptEngine::ExecuteStatement(TextView statement)
{
    return m_host->Evaluate(ToQString(statement)).has_value();
}

Text ScriptEngine::Eval(TextView expression)
{
    const auto value = m_host->Evaluate(ToQString(expression));
    // A failure and a result of null or undefined both give ""; LastError tells them apart.
    return value ? ValueText(*value) : Text();
}

void ScriptEngine::Reset()
{
    // Drops the engine with the code and variables in it; language, time limit and the other
    // settings stay.
    m_host->Reset();
}

Text ScriptEngine::LastError() const
{
    return m_host->Error().Description;
}

ScriptHost* ScriptEngine::GetControl() const
{
    return m_host.get();
}

Text ScriptEngine::Run(TextView procedure, std::optional<Text> a1, std::optional<Text> a2, std::optional<Text> a3,
                       std::optional<Text> a4, std::optional<Text> a5, std::optional<Text> a6)
{
    std::vector<QString> arguments;
    for (const std::optional<Text>* argument : {&a1, &a2, &a3, &a4, &a5, &a6}) {
        if (!*argument)
            break; // nothing after the first omitted argument is passed
        arguments.push_back(ToQString(**argument));
    }
    const auto value = m_host->Call(ToQString(procedure), arguments);
    return value ? ValueText(*value) : Text();
}

Text ScriptEngine::Language(std::optional<int> kind)
{
    // Omitting the argument therefore sets "JScript"; a number such as 2 reads the name without
    // changing it.
    const int k = kind.value_or(0);
    if (k == 0)
        m_host->language = QStringLiteral("JScript");
    else if (k == 1)
        m_host->language = QStringLiteral("vbs");
    return FromQString(m_host->language);
}

int ScriptEngine::Timeout(std::optional<int> milliseconds)
{
    // Unlike in State, an omitted argument writes too; the host turns -1 into its ceiling.
    m_host->timeoutMs = milliseconds.value_or(-1);
    return m_host->timeoutMs;
}

int ScriptEngine::State(std::optional<int> value)
{
    if (value)
        m_host->state = *value;
    return m_host->state;
}

bool ScriptEngine::AllowUI(std::optional<bool> allow)
{
    if (allow)
        m_host->allowUi = *allow;
    return m_host->allowUi;
}

long long ScriptEngine::SitehWnd(std::optional<long long> window)
{
    if (window)
        m_host->siteWindow = *window;
    return m_host->siteWindow;
}

void ScriptEngine::AddCode(TextView code)
{
    m_host->Evaluate(ToQString(code));
}

const ScriptError& ScriptEngine::Error() const
{
    return m_host->Error();
}

} // namespace qw

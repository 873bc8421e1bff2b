#include "script/ScriptEngine.h"

#include "GbkLiteral.h"

#include <gtest/gtest.h>

#include <chrono>

namespace qw {
namespace {

using test::Gbk;

TEST(ScriptEngine, StatementsAndEvaluation)
{
    ScriptEngine engine;
    EXPECT_TRUE(engine.ExecuteStatement("function twice(a) { return a * 2; }"));
    EXPECT_EQ(engine.LastError(), "");
    EXPECT_EQ(engine.Eval("twice(21)"), "42");
    EXPECT_EQ(engine.Eval("'a' + 'b'"), "ab");
    EXPECT_EQ(engine.Eval("1.5 + 1"), "2.5");
    EXPECT_EQ(engine.Eval("undefined"), "");
    EXPECT_EQ(engine.Eval("null"), "");
    EXPECT_EQ(engine.Eval("true"), "true");
    EXPECT_EQ(engine.Eval(Gbk("'中' + '文'")), Gbk("中文")) << "texts cross as GBK";
}

TEST(ScriptEngine, FailuresLeaveAReason)
{
    struct Case
    {
        const char* name;
        const char* expression;
    };
    const Case cases[] = {
        {"reference error", "missing.member"},
        {"syntax error", "syntax error("},
        {"thrown value", "(function () { throw 5; })()"},
        {"thrown error", "(function () { throw new Error('boom'); })()"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ScriptEngine engine;
        EXPECT_EQ(engine.Eval(row.expression), "");
        EXPECT_NE(engine.LastError(), "");
        EXPECT_NE(engine.Error().Number, 0);
        EXPECT_FALSE(engine.ExecuteStatement(row.expression));
        EXPECT_EQ(engine.Eval("1"), "1");
        EXPECT_EQ(engine.LastError(), "") << "a successful call clears it";
    }
    ScriptEngine engine;
    engine.Eval("x.y");
    EXPECT_EQ(engine.Error().Source, "ReferenceError");
    EXPECT_EQ(engine.Error().Line, 1);
}

TEST(ScriptEngine, RunPassesArgumentsUpToTheFirstOmitted)
{
    ScriptEngine engine;
    engine.AddCode("function count() { return arguments.length + ':' + Array.prototype.join.call(arguments, ','); }");
    EXPECT_EQ(engine.Run("count"), "0:");
    EXPECT_EQ(engine.Run("count", "a"), "1:a");
    EXPECT_EQ(engine.Run("count", "a", "b"), "2:a,b");
    EXPECT_EQ(engine.Run("count", "a", std::nullopt, "c"), "1:a") << "nothing after an omitted argument";
    EXPECT_EQ(engine.Run("count", "1", "2", "3", "4", "5", "6"), "6:1,2,3,4,5,6");
    EXPECT_EQ(engine.Run("nothing_here"), "");
    EXPECT_NE(engine.LastError(), "");
}

TEST(ScriptEngine, LanguageChoosesTheEngine)
{
    ScriptEngine engine;
    EXPECT_EQ(engine.Language(), "JScript");
    EXPECT_EQ(engine.Language(5), "JScript") << "unknown kinds change nothing";
    EXPECT_EQ(engine.Language(1), "vbs");
    EXPECT_EQ(engine.Eval("1 + 1"), "") << "no VBScript engine here";
    EXPECT_NE(engine.LastError().find("vbs"), std::string::npos);
    EXPECT_FALSE(engine.ExecuteStatement("var a = 1"));
    EXPECT_EQ(engine.Language(5), "vbs");
    EXPECT_EQ(engine.Language(), "JScript") << "omitted means JScript";
    EXPECT_EQ(engine.Eval("1 + 1"), "2");
}

TEST(ScriptEngine, ResetEmptiesTheScopeAndCopiesShareIt)
{
    ScriptEngine engine;
    engine.ExecuteStatement("var kept = 7");
    const ScriptEngine copy = engine;
    EXPECT_EQ(ScriptEngine(copy).Eval("kept"), "7");
    engine.Reset();
    EXPECT_EQ(engine.Eval("typeof kept"), "undefined");
    EXPECT_EQ(ScriptEngine(copy).Eval("typeof kept"), "undefined") << "one engine behind both";
}

TEST(ScriptEngine, EndlessLoopsStopAtTheLimit)
{
    ScriptEngine engine;
    engine.Timeout(200);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(engine.Eval("while (true) {}"), "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_NE(engine.LastError(), "");
    EXPECT_EQ(engine.Eval("6 * 7"), "42") << "the engine works again afterwards";
}

} // namespace
} // namespace qw

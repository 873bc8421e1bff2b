// JsonDocument::Parse + GetText of a 100 KB share reply, beside QJsonDocument::fromJson and
// the same lookup; and the cost of one engine (every Parse makes a new one).
#include "script/JsonDocument.h"
#include "script/ScriptEngine.h"
#include "text/CodePage.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>

#include <string>

namespace {

// A reply shaped like the share service's: the note first, then a long list of files.
const std::string& ReplyUtf8()
{
    static const std::string reply = [] {
        std::string text =
            R"({"data":{"rsp_body":{"RspMsg_body":{"note_list":[{"html_content":"<p>软件名:Quillnote</p>)"
            R"(<p>版本:0.2</p>"}],"file_list":[)";
        for (int i = 0; text.size() < 100 * 1024; ++i)
            text += std::string(i ? "," : "") + R"({"file_name":"第)" + std::to_string(i) +
                    R"(章.txt","file_size":12345,"file_id":"abcdef0123456789"})";
        text += R"(]}},"ret":0})";
        return text;
    }();
    return reply;
}

const qw::Text kPath = "data['rsp_body']['RspMsg_body']['note_list'][0]['html_content']";

void BM_JsonDocumentParseGetText(benchmark::State& state)
{
    const qw::Text reply = qw::Utf8ToAnsi(ReplyUtf8());
    for (auto _ : state) {
        qw::JsonDocument document;
        if (document.Parse(reply))
            benchmark::DoNotOptimize(document.GetText(kPath));
    }
}
BENCHMARK(BM_JsonDocumentParseGetText)->Unit(benchmark::kMicrosecond);

void BM_QJsonDocumentFromJsonLookup(benchmark::State& state)
{
    const qw::Text reply = qw::Utf8ToAnsi(ReplyUtf8());
    for (auto _ : state) {
        // The same text conversions the program's text needs on either side.
        const std::u16string wide = qw::DecodeToUtf16(reply);
        const QJsonDocument document =
            QJsonDocument::fromJson(QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size())).toUtf8());
        const QString note = document[QStringLiteral("data")][QStringLiteral("rsp_body")][QStringLiteral("RspMsg_body")]
                                     [QStringLiteral("note_list")][0][QStringLiteral("html_content")]
                                         .toString();
        benchmark::DoNotOptimize(qw::EncodeFromUtf16(std::u16string_view(
            reinterpret_cast<const char16_t*>(note.utf16()), static_cast<std::size_t>(note.size()))));
    }
}
BENCHMARK(BM_QJsonDocumentFromJsonLookup)->Unit(benchmark::kMicrosecond);

void BM_EngineCreation(benchmark::State& state)
{
    for (auto _ : state) {
        qw::ScriptEngine engine; // the engine is made at its first call
        benchmark::DoNotOptimize(engine.Eval("0"));
    }
}
BENCHMARK(BM_EngineCreation)->Unit(benchmark::kMicrosecond);

void BM_JsonDocumentCreation(benchmark::State& state)
{
    for (auto _ : state) {
        qw::JsonDocument document; // engine, helper script and empty document
        benchmark::DoNotOptimize(document.Exists());
    }
}
BENCHMARK(BM_JsonDocumentCreation)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

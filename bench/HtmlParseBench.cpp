// Parsing a 120 KB book page into a tree and finding its newest chapter there, with the HTML
// libraries Debian has for it: libxml2 (its HTML parser and XPath), gumbo (an HTML5 tree, the
// one a browser builds) and, when installed, libmodest (myhtml's HTML5 tree and modest's CSS
// selectors). Beside them the site's regular expression over the same page, the way a rule
// reads it now; a book source's lastChapter rule over it as the reading layer runs one (the
// browser's tree built into libxml2, the rule evaluated), with the peak memory that adds; and
// a 2,000-chapter table of contents of 200 KB read for its newest chapter.
#include "Utf8Char.h"
#include "regex/RegexObject.h"
#include "source/HtmlDocument.h"
#include "source/SourcePage.h"
#include "text/CodePage.h"

#include <benchmark/benchmark.h>
#include <gumbo.h>
#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#ifdef QUILLWATCH_HAVE_MODEST
// Their api.h headers clash with the internal ones the finder needs, so only those.
#include <modest/finder/finder.h>
#include <mycss/entry.h>
#include <mycss/mycss.h>
#include <mycss/selectors/init.h>
#include <mycss/selectors/list.h>
#include <myhtml/myhtml.h>
#include <myhtml/tree.h>
#endif

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// About 120 KB of UTF-8: a chapter list of made-up titles, the newest chapter last.
const std::string& Page()
{
    static const std::string page = [] {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> character(0x4E00, 0x4E00 + 400);
        std::uniform_int_distribution<int> length(3, 8);
        std::string text = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>book</title></head><body>"
                           "<div id=\"info\"><h1>Iron Valley</h1></div><ul class=\"list\">\r\n";
        int chapter = 1;
        for (; text.size() < 120 * 1024; ++chapter) {
            text += "<li><a href=\"/book/1/" + std::to_string(chapter) + ".html\">" + qw::bench::Utf8Char(0x7B2C) +
                    std::to_string(chapter) + qw::bench::Utf8Char(0x7AE0) + " ";
            for (int i = length(random); i > 0; --i)
                text += qw::bench::Utf8Char(character(random));
            text += "</a></li>\r\n";
        }
        return text + "<li><a href=\"/book/1/last.html\">newest</a></li></ul></body></html>";
    }();
    return page;
}

void Libxml2Parse(benchmark::State& state)
{
    for (auto _ : state) {
        htmlDocPtr doc = htmlReadMemory(Page().data(), static_cast<int>(Page().size()), nullptr, "UTF-8",
                                        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                            HTML_PARSE_NONET | HTML_PARSE_COMPACT);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
}
BENCHMARK(Libxml2Parse)->Unit(benchmark::kMicrosecond);

void Libxml2ParseAndXPath(benchmark::State& state)
{
    for (auto _ : state) {
        htmlDocPtr doc = htmlReadMemory(Page().data(), static_cast<int>(Page().size()), nullptr, "UTF-8",
                                        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                            HTML_PARSE_NONET | HTML_PARSE_COMPACT);
        xmlXPathContextPtr context = xmlXPathNewContext(doc);
        xmlXPathObjectPtr found = xmlXPathEvalExpression(
            reinterpret_cast<const xmlChar*>("//ul[@class='list']/li[last()]/a/text()"), context);
        if (!found || !found->nodesetval || found->nodesetval->nodeNr != 1)
            throw std::runtime_error("libxml2 found no chapter");
        xmlXPathFreeObject(found);
        xmlXPathFreeContext(context);
        xmlFreeDoc(doc);
    }
}
BENCHMARK(Libxml2ParseAndXPath)->Unit(benchmark::kMicrosecond);

void GumboParse(benchmark::State& state)
{
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    for (auto _ : state) {
        GumboOutput* output = gumbo_parse_with_options(&options, Page().data(), Page().size());
        benchmark::DoNotOptimize(output);
        gumbo_destroy_output(&options, output);
    }
}
BENCHMARK(GumboParse)->Unit(benchmark::kMicrosecond);

// gumbo's tree built into a libxml2 document: the tree the rules walk.
void BrowserTree(benchmark::State& state)
{
    for (auto _ : state) {
        const qw::HtmlDocument document = qw::HtmlDocument::Parse(Page());
        if (!document.BrowserBuilt())
            throw std::runtime_error("the page was not given the browser's tree");
        benchmark::DoNotOptimize(document.Root());
    }
}
BENCHMARK(BrowserTree)->Unit(benchmark::kMicrosecond);

#ifdef QUILLWATCH_HAVE_MODEST
void ModestParseAndSelect(benchmark::State& state, bool select)
{
    myhtml_t* html = myhtml_create();
    myhtml_init(html, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0);
    mycss_t* css = mycss_create();
    mycss_init(css);
    mycss_entry_t* entry = mycss_entry_create();
    mycss_entry_init(css, entry);
    const std::string selector = "ul.list > li:last-child a";
    mystatus_t status = 0;
    mycss_selectors_list_t* list = mycss_selectors_parse(mycss_entry_selectors(entry), MyENCODING_UTF_8,
                                                         selector.data(), selector.size(), &status);
    modest_finder_t* finder = modest_finder_create_simple();
    for (auto _ : state) {
        myhtml_tree_t* tree = myhtml_tree_create();
        myhtml_tree_init(tree, html);
        myhtml_parse(tree, MyENCODING_UTF_8, Page().data(), Page().size());
        if (select) {
            myhtml_collection_t* found = nullptr;
            modest_finder_by_selectors_list(finder, myhtml_tree_get_node_html(tree), list, &found);
            if (!found || found->length != 1)
                throw std::runtime_error("modest found no chapter");
            myhtml_collection_destroy(found);
        }
        myhtml_tree_destroy(tree);
    }
    modest_finder_destroy(finder, true);
    mycss_selectors_list_destroy(mycss_entry_selectors(entry), list, true);
    mycss_entry_destroy(entry, true);
    mycss_destroy(css, true);
    myhtml_destroy(html);
}
BENCHMARK_CAPTURE(ModestParseAndSelect, parse, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ModestParseAndSelect, parse_and_select, true)->Unit(benchmark::kMicrosecond);
#endif

void SiteRegex(benchmark::State& state)
{
    const qw::Text page = qw::Utf8ToAnsi(Page());
    for (auto _ : state) {
        qw::RegexObject regex;
        regex.Execute("<li><a href=\"/book/1/last.html\">(.*?)</a>", page, {.global = false});
        if (regex.MatchCount() != 1)
            throw std::runtime_error("the pattern found no chapter");
    }
}
BENCHMARK(SiteRegex)->Unit(benchmark::kMicrosecond);

// One lastChapter rule as the source layer runs it: the page parsed, the rule evaluated.
void SourceRule(benchmark::State& state, const char* rule)
{
    for (auto _ : state) {
        qw::SourcePage page(Page());
        const auto chapter = page.Evaluate(rule);
        if (!chapter || *chapter != "newest")
            throw std::runtime_error(std::string("the rule found no chapter: ") + rule);
    }
}
BENCHMARK_CAPTURE(SourceRule, default_syntax, "class.list@tag.a.-1@text")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SourceRule, css, "@css:ul.list > li:last-child a@text")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SourceRule, xpath, "//ul[@class='list']/li[last()]/a/text()")->Unit(benchmark::kMicrosecond);

// About 200 KB: a table of contents of 2,000 chapters in <dd> items, the way the sites that
// need one write it, with a "newest chapters" block above repeating the list's tail.
const std::string& TocPage()
{
    static const std::string page = [] {
        std::mt19937 random(11);
        std::uniform_int_distribution<int> character(0x4E00, 0x4E00 + 400);
        std::uniform_int_distribution<int> length(8, 20);
        std::string text = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>book</title></head><body>"
                           "<div id=\"list\"><dl><dt>newest chapters</dt>";
        std::vector<std::string> titles;
        for (int chapter = 1; chapter <= 2000; ++chapter) {
            std::string title = qw::bench::Utf8Char(0x7B2C) + std::to_string(chapter) + qw::bench::Utf8Char(0x7AE0);
            for (int i = length(random); i > 0; --i)
                title += qw::bench::Utf8Char(character(random));
            titles.push_back(title);
        }
        for (int chapter = 1991; chapter <= 2000; ++chapter)
            text += "<dd><a href=\"/book/31415/" + std::to_string(chapter) + ".html\">" + titles[chapter - 1] +
                    "</a></dd>\n";
        text += "<dt>all chapters</dt>";
        for (int chapter = 1; chapter <= 2000; ++chapter)
            text += "<dd><a href=\"/book/31415/" + std::to_string(chapter) + ".html\">" + titles[chapter - 1] +
                    "</a></dd>\n";
        return text + "</dl></div></body></html>";
    }();
    return page;
}

void TableOfContents(benchmark::State& state)
{
    state.SetLabel(std::to_string(TocPage().size() / 1024) + " KiB");
    for (auto _ : state) {
        qw::SourcePage page(TocPage());
        const auto toc = page.ReadToc("id.list@tag.dd", "tag.a@text", "");
        if (!toc || !toc->newest || toc->newest->find("2000") == std::string::npos)
            throw std::runtime_error("the table of contents gave no newest chapter: " + toc.Reason());
    }
}
BENCHMARK(TableOfContents)->Unit(benchmark::kMicrosecond);

// The process's peak resident memory (VmHWM) in KiB.
long PeakKib()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// What one read through a source adds to the peak: the peak is reset (clear_refs 5) with the
// page already in memory, as the check holds it, then one rule is run.
void PrintPeakMemory()
{
    const std::string& page = Page();
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = PeakKib();
    {
        qw::SourcePage source(page);
        benchmark::DoNotOptimize(source.Evaluate("class.list@tag.a.-1@text"));
    }
    const long after = PeakKib();
    std::printf("source rule over a %zu-byte page: peak memory %ld KiB more (%ld -> %ld KiB)\n", page.size(),
                after - before, before, after);
}

} // namespace

int main(int argc, char** argv)
{
    PrintPeakMemory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "read/ChapterReader.h"

#include "http/FetchLog.h"
#include "http/HeaderText.h"
#include "read/NovelTags.h"
#include "read/PageText.h"
#include "regex/RegexObject.h"
#include "source/PageMemo.h"
#include "source/RuleText.h"
#include "source/SourcePage.h"
#include "text/CodePage.h"
#include "text/ShownText.h"
#include "text/TextSearch.h"

#include <QString>

#include <algorithm>
#include <utility>

namespace qw {

const TextView kBookPagePattern = "target=\"_blank\">(.*?)</a><i>&#183;</i><em class=\"time\">(.*?)</em>";

namespace {

// One pattern's search of the page; false, with the reason, when it finds no chapter.
bool ReadWithPattern(std::u16string page, TextView pattern, const SiteRule* rule, ChapterReading& result,
                     const std::atomic<bool>* cancel)
{
    RegexObject regex;
    regex.SetBudget({.time = kSearchBudget, .cancel = cancel});
    // Only the first match is used, so only the first is looked for.
    regex.ExecuteOnUtf16(pattern, std::move(page), {.global = false, .quoteMarker = true});
    if (rule && !regex.ErrorText().empty()) {
        result.reason = "规则 " + ShownUtf8(AnsiToUtf8(rule->host)) + ": " + regex.ErrorText();
        return false;
    }
    if (regex.GaveUp()) {
        result.reason = "规则太慢";
        return false;
    }
    // The built-in pattern has its two groups; a rule needs the chapter's, the time's is optional.
    const bool matched = rule ? regex.MatchCount() > 0 && regex.SubMatchCount() >= 1 : regex.SubMatchCount() == 2;
    if (!matched) {
        result.reason = rule ? "规则未匹配" : "页面上没有找到章节";
        return false;
    }
    Text chapter = CapturedText(regex.SubMatchText(1, 1));
    if (TrimSpaces(chapter).empty()) {
        result.reason = "章节为空";
        return false;
    }
    result.chapter = std::move(chapter);
    result.time = regex.SubMatchCount() >= 2 ? CapturedText(regex.SubMatchText(1, 2)) : Text();
    return true;
}

// The rule's status pattern, in place of the novel tags' status when it finds one. A
// broken or slow pattern costs the read nothing: the book just keeps the tags' status.
void ReadStatus(const std::u16string& page, const SiteRule& rule, ChapterReading& result,
                const std::atomic<bool>* cancel)
{
    RegexObject regex;
    regex.SetBudget({.time = kSearchBudget, .cancel = cancel});
    regex.ExecuteOnUtf16(rule.statusPattern, page, {.global = false, .quoteMarker = true});
    if (!regex.ErrorText().empty() || regex.GaveUp()) {
        qCWarning(lcFetch).noquote() << "status pattern of" << QString::fromStdString(ShownUtf8(AnsiToUtf8(rule.host)))
                                     << "failed:"
                                     << QString::fromStdString(regex.GaveUp() ? "too slow" : regex.ErrorText());
        return;
    }
    if (regex.MatchCount() == 0 || regex.SubMatchCount() < 1)
        return;
    if (Text status = TrimSpaces(CapturedText(regex.SubMatchText(1, 1))); !status.empty())
        result.status = std::move(status);
}

// Where `text` first holds `ascii` (lower case), ignoring ASCII letter case; npos when nowhere.
std::size_t FindFolded(std::u16string_view text, std::string_view ascii)
{
    const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (ascii.empty() || text.size() < ascii.size())
        return std::u16string_view::npos;
    for (std::size_t at = 0; at + ascii.size() <= text.size(); ++at) {
        if (fold(text[at]) != static_cast<char16_t>(ascii[0]))
            continue;
        std::size_t i = 1;
        while (i < ascii.size() && fold(text[at + i]) == static_cast<char16_t>(ascii[i]))
            ++i;
        if (i == ascii.size())
            return at;
    }
    return std::u16string_view::npos;
}

// The part of the page the novel tags and the title are read from, in GBK: up to the end
// of its head, and of its title should that come later; the first 256 KiB when it has no
// head end. Both look only at the first mebibyte.
Text HeadText(std::u16string_view page)
{
    static constexpr std::string_view kHeadEnd = "</head";
    static constexpr std::string_view kTitleEnd = "</title";
    constexpr std::size_t npos = std::u16string_view::npos;
    const std::u16string_view first = page.substr(0, std::min(page.size(), kHeadSearch));
    const std::size_t headEnd = FindFolded(first, kHeadEnd);
    if (headEnd == npos)
        return EncodeFromUtf16(page.substr(0, kTagsWithoutHead), kCodePageGbk);
    // Past the name, not the ">": what follows it is the page's, and "</head >" ends a head too.
    std::size_t end = headEnd + kHeadEnd.size();
    const std::size_t open = FindFolded(first, "<title");
    const std::size_t start = open == npos ? npos : first.find(u'>', open);
    const std::size_t close = start == npos ? npos : FindFolded(first.substr(start), kTitleEnd);
    if (close != npos)
        end = std::max(end, start + close + kTitleEnd.size());
    return EncodeFromUtf16(page.substr(0, end), kCodePageGbk);
}

// True, with the reason, when the read was called off.
bool Cancelled(const std::atomic<bool>* cancel, ChapterReading& result)
{
    if (!cancel || !cancel->load(std::memory_order_relaxed))
        return false;
    result.found = false;
    result.reason = "已取消";
    return true;
}

// What a source's rules read from a book page itself, before any page of its table of contents.
struct SourceBookPage
{
    std::string refusal; ///< why the page gives no chapter; "" when it gives one or names its table
    Text chapter;        ///< the newest chapter by lastChapter; "" when the table must be read
    std::string tocUrl;  ///< where the table is ("" for the book page itself)
    Text time;
};

PageMemo<SourceBookPage>& BookPageMemo()
{
    static PageMemo<SourceBookPage> memo;
    return memo;
}

// A source's text as the reader is shown it: it decoded its references already, so what is
// left of markup goes, nothing is decoded twice.
Text SourceShown(const std::string& text)
{
    return ShownText(WithoutMarkup(Utf8ToAnsi(text)));
}

SourceBookPage EvaluateBookPage(const std::string& utf8, const std::string& address, const BookSource& source,
                                const std::atomic<bool>* cancel, RuleVariables& variables)
{
    SourceBookPage read;
    SourcePage sourcePage(utf8, cancel, kSearchBudget);
    sourcePage.SetAddress(address);
    sourcePage.UseVariables(&variables);
    if (const RuleResult<Done> init = sourcePage.Init(source.init); !init) {
        read.refusal = init.Reason();
        return read;
    }
    // The fields the chapter does not need run only their puts, in the reader's order; the
    // book's name only when a rule asks for it.
    sourcePage.EvaluatePuts(source.putsBefore);
    const auto asksForName = [](const std::string& rule) { return rule.find("@get:{bookName}") != std::string::npos; };
    if (asksForName(source.lastChapter) || asksForName(source.tocUrl) || asksForName(source.updateTime) ||
        asksForName(source.chapterName) || asksForName(source.nextTocUrl))
        variables.Put("bookName", sourcePage.Evaluate(source.bookNameRule).value_or(std::string()));
    std::string why = "lastChapter found nothing";
    if (!source.lastChapterRefused) {
        const RuleResult<std::string> chapter = sourcePage.Evaluate(source.lastChapter);
        if (chapter && !TrimSpaces(SourceShown(*chapter)).empty())
            read.chapter = SourceShown(*chapter);
        else if (!chapter)
            why = chapter.Reason();
    }
    sourcePage.EvaluatePuts(source.putsAfter);
    if (read.chapter.empty()) {
        if (!source.ReadsToc()) {
            read.refusal = why;
            return read;
        }
        if (!TrimmedBlanks(source.tocUrl).empty()) {
            const RuleResult<std::string> value = sourcePage.Evaluate(source.tocUrl);
            if (!value) {
                read.refusal = "tocUrl: " + value.Reason();
                return read;
            }
            read.tocUrl = value->substr(0, value->find('\n')); // a rule's first string
        }
    }
    // The time is the chapter's companion: a rule that fails leaves it out, not the chapter.
    const RuleResult<std::string> time = sourcePage.Evaluate(source.updateTime);
    read.time = time ? SourceShown(*time) : Text();
    return read;
}

// What a source's table of contents gave, into `result`; false, with the reason, when it
// gave no chapter. `forToc` is what the table started from.
bool TakeToc(const TocReading& toc, const BookSource& source, RuleVariables forToc, ChapterReading& result)
{
    if (toc.newest.empty() || TrimSpaces(SourceShown(toc.newest)).empty()) {
        result.reason = "书源 " + ShownUtf8(source.name) + ": " +
                        ShownUtf8(toc.reason.empty() ? "the table of contents gave no chapter" : toc.reason);
        return false;
    }
    result.chapter = SourceShown(toc.newest);
    result.tocAddress = toc.address;
    result.tocCut = toc.cut;
    result.tocPages = toc.pages;
    result.tocVariables = std::move(forToc);
    return true;
}

// The book source's rules over the page; false, with the reason, when they find no chapter.
bool ReadWithSource(const std::u16string& page, const BookSource& source, ChapterReading& result,
                    const std::atomic<bool>* cancel, const BookPageSite* site)
{
    const auto refused = [&](const std::string& why) {
        result.reason = "书源 " + ShownUtf8(source.name) + ": " + ShownUtf8(why);
        return false;
    };
    const std::string utf8 = QString::fromUtf16(page.data(), static_cast<qsizetype>(page.size())).toStdString();
    // Each read starts with no variables; the pages of its table of contents share them. The
    // page is read only when its bytes or the source's rules changed since the last read.
    const std::string key = site ? site->address : std::string();
    const std::string address = !site ? std::string() : site->finalAddress.empty() ? site->address : site->finalAddress;
    const std::string digest =
        PartsDigest({address, source.url, source.init, source.putsBefore, source.bookNameRule, source.lastChapter,
                     source.lastChapterRefused ? "refused" : "", source.putsAfter, source.tocUrl,
                     source.ReadsToc() ? "toc" : "", source.updateTime, utf8});
    RuleVariables variables;
    SourceBookPage read;
    if (auto kept = BookPageMemo().Find(key, digest)) {
        read = std::move(kept->result);
        variables = std::move(kept->variables);
    } else {
        read = EvaluateBookPage(utf8, address, source, cancel, variables);
        // A read cut short by closing is not what the page gives.
        if (!cancel || !cancel->load(std::memory_order_relaxed))
            BookPageMemo().Keep(key, digest, {read, variables});
    }
    if (!read.refusal.empty())
        return refused(read.refusal);
    result.chapter = read.chapter;
    if (result.chapter.empty()) {
        // What the table starts from: a later read that goes to it directly starts there too.
        RuleVariables forToc = variables;
        const TocReading toc = ReadFromToc(source, read.tocUrl, utf8, site, cancel, &variables);
        if (!TakeToc(toc, source, std::move(forToc), result))
            return false;
    }
    result.time = read.time;
    return true;
}

void Found(ChapterReading& result, ReadingLayer layer)
{
    result.found = true;
    result.reason.clear();
    result.layer = std::move(layer);
}

} // namespace

Text PageTitleName(TextView page)
{
    const Text folded = FoldedAscii(page.substr(0, std::min<std::size_t>(page.size(), 1u << 20)));
    const std::size_t open = folded.find("<title");
    const std::size_t start = open == Text::npos ? Text::npos : folded.find('>', open);
    const std::size_t close = start == Text::npos ? Text::npos : folded.find("</title", start);
    if (close == Text::npos)
        return {};
    Text title = DecodeEntities(page.substr(start + 1, close - start - 1));
    // The name stands before the first separator: "书名_作者_站名", "书名-最新章节", "书名|站名".
    std::size_t cut = title.size();
    for (const TextView separator : {TextView("_"), TextView("-"), TextView("|"), TextView("\xA1\xAA")}) { // — in GBK
        if (const int at = FindText(title, separator); at >= 1)
            cut = std::min(cut, static_cast<std::size_t>(at - 1));
    }
    return TrimSpaces(ShownText(TextView(title).substr(0, cut)));
}

void ReadChapter(TextView page, const SiteRule* rule, ChapterReading& result, const std::atomic<bool>* cancel,
                 const BookSource* source, const BookPageSite* site)
{
    if (Cancelled(cancel, result))
        return;
    ReadChapter(DecodeToUtf16(page.substr(0, page.find('\0')), kCodePageGbk), rule, result, cancel, source, site);
}

void ReadChapter(std::u16string page, const SiteRule* rule, ChapterReading& result, const std::atomic<bool>* cancel,
                 const BookSource* source, const BookPageSite* site)
{
    // Each step is linear in the page or bounded by the search budget; the cancel flag is
    // looked at between them, so closing waits for one step at most.
    if (Cancelled(cancel, result))
        return;
    // What follows a NUL unit counts for neither reader: the conversion of the head and the
    // pattern search both stop there.
    const Text head = HeadText(page);
    if (Cancelled(cancel, result))
        return;
    const NovelTags tags = ReadNovelTags(head);
    // A tag's value has its references decoded already; markup in it is still markup.
    result.bookName =
        !tags.bookName.empty() ? TrimSpaces(ShownText(WithoutMarkup(tags.bookName))) : PageTitleName(head);
    result.status = TrimSpaces(ShownText(WithoutMarkup(tags.status)));
    if (Cancelled(cancel, result))
        return;
    if (rule && !rule->statusPattern.empty())
        ReadStatus(page, *rule, result, cancel);
    if (Cancelled(cancel, result))
        return;
    if (rule && ReadWithPattern(page, rule->pattern, rule, result, cancel))
        return Found(result, {LayerKind::Rule, AnsiToUtf8(rule->host)});
    // Only a rule of the reader's leaves a reason to tell; a stale one of the caller's is not.
    std::string ruleReason = rule ? result.reason : std::string();
    if (Cancelled(cancel, result))
        return;
    if (source && source->CanRun()) {
        if (ReadWithSource(page, *source, result, cancel, site))
            return Found(result, {result.tocAddress.empty() ? LayerKind::Source : LayerKind::SourceToc, source->name});
        qCDebug(lcFetch).noquote() << QString::fromStdString(EscapedControls(result.reason));
        if (ruleReason.empty())
            ruleReason = result.reason;
        if (Cancelled(cancel, result))
            return;
    }
    if (Text chapter = ShownText(WithoutMarkup(tags.latestChapterName)); !TrimSpaces(chapter).empty()) {
        result.chapter = std::move(chapter);
        result.time = ShownText(WithoutMarkup(tags.updateTime));
        return Found(result, {LayerKind::Tags});
    }
    if (ReadWithPattern(std::move(page), kBookPagePattern, nullptr, result, cancel))
        return Found(result, {LayerKind::BuiltIn});
    // Nothing found: the reader wants to hear what went wrong with the rule they wrote, or
    // the source they chose.
    if (!ruleReason.empty())
        result.reason = ruleReason;
}

void ReadChapterFromToc(std::u16string tocPage, const std::string& tocAddress, const std::string& tocFinal,
                        const BookSource& source, RuleVariables variables, ChapterReading& result,
                        const std::atomic<bool>* cancel, const BookPageSite& site)
{
    if (Cancelled(cancel, result))
        return;
    // The table's first page came already; its next pages are fetched as the book page's are.
    std::optional<FetchedPage> first =
        FetchedPage{QString::fromUtf16(tocPage.data(), static_cast<qsizetype>(tocPage.size())).toStdString(), tocFinal};
    BookPageSite fromToc = site;
    fromToc.fetch = [&](const std::string& address, std::string* why) -> std::optional<FetchedPage> {
        if (first && address == tocAddress)
            return std::exchange(first, std::nullopt);
        if (!site.fetch) {
            *why = "the table of contents is on a page of its own";
            return std::nullopt;
        }
        return site.fetch(address, why);
    };
    RuleVariables forToc = variables;
    const TocReading toc = ReadFromToc(source, tocAddress, std::string(), &fromToc, cancel, &variables);
    result.found = false;
    if (TakeToc(toc, source, std::move(forToc), result))
        Found(result, {LayerKind::SourceToc, source.name});
}

std::string ReadingLayer::Id() const
{
    switch (kind) {
    case LayerKind::Rule:
        return name;
    case LayerKind::Tags:
        return "og:novel";
    case LayerKind::BuiltIn:
        return "built-in";
    case LayerKind::Source:
        return "source: " + name;
    case LayerKind::SourceToc:
        return "source toc: " + name;
    case LayerKind::None:
        break;
    }
    return {};
}

std::string ReadingLayerName(const ReadingLayer& layer)
{
    switch (layer.kind) {
    case LayerKind::Tags:
        return "页面标记";
    case LayerKind::BuiltIn:
        return "内置规则";
    case LayerKind::Source:
        return "书源 " + layer.name;
    case LayerKind::SourceToc:
        return "书源 " + layer.name + "（目录）";
    case LayerKind::Rule:
    case LayerKind::None:
        break;
    }
    return layer.name;
}

} // namespace qw

#pragma once
// Turns a book page into its newest chapter: the reading layers in order, the site's rule
// (站点规则.ini), the page's og:novel tags, the built-in pattern. Runs on any thread; each
// step is linear in the page or bounded by a search budget, and a cancel flag ends it.

#include "read/ChapterReading.h"
#include "read/SiteRules.h"
#include "source/BookSources.h"
#include "source/TocReader.h"
#include "text/Text.h"

#include <atomic>
#include <string>

namespace qw {

/// The pattern over the page source: the chapter link's text, the separator markup and the
/// time element, on one line.
extern const TextView kBookPagePattern;

/// Reads the chapter (and time) from a page by the first reading layer that finds one: the
/// site's rule (when `rule` is not null), the book source (when `source` is not null and can
/// run), the page's og:novel tags, the built-in pattern;
/// otherwise says why in `result.reason` (the rule's trouble when there is a rule). A
/// pattern's first match counts; an empty chapter is none. Both texts come without control
/// characters and at most kMaxShownChars characters long. A search past its budget, or
/// stopped by `cancel`, gives up ("规则太慢").
/// A source whose lastChapter gives nothing reads its table of contents (TocReader): on
/// this page, or with `site` on the book's other pages.
void ReadChapter(TextView page, const SiteRule* rule, ChapterReading& result, const std::atomic<bool>* cancel = nullptr,
                 const BookSource* source = nullptr, const BookPageSite* site = nullptr);
/// The same for a page already decoded into UTF-16, the way the watch reads pages: the
/// patterns search it as it is, and only what they capture, and the page head the tags and
/// the title are read from, become GBK.
void ReadChapter(std::u16string page, const SiteRule* rule, ChapterReading& result,
                 const std::atomic<bool>* cancel = nullptr, const BookSource* source = nullptr,
                 const BookPageSite* site = nullptr);

/// Reads the newest chapter from a source's table of contents on a page of its own, without
/// the book page: `tocPage` is the table's first page as it came (from `tocFinal`, UTF-8),
/// `variables` what the book page left for the table at its last read, `site` the book
/// page's addresses and a fetch for the table's next pages. The reading says nothing of the
/// time, the name or the status, which are the book page's.
void ReadChapterFromToc(std::u16string tocPage, const std::string& tocAddress, const std::string& tocFinal,
                        const BookSource& source, RuleVariables variables, ChapterReading& result,
                        const std::atomic<bool>* cancel, const BookPageSite& site);

/// The name a page's title gives a book: the title up to its first "_", "-", "|" or "—".
Text PageTitleName(TextView page);

} // namespace qw

#include "source/TocReader.h"

#include "source/PageMemo.h"
#include "source/RuleBudget.h"
#include "source/RuleText.h"
#include "source/SourcePage.h"
#include "text/TextSearch.h"

#include <QUrl>

#include <algorithm>
#include <chrono>
#include <set>

namespace qw {
namespace {

PageMemo<SourcePage::TocPage>& TocPageMemo()
{
    static PageMemo<SourcePage::TocPage> memo;
    return memo;
}

// Second-level labels under which a country's domains are registered: "example.com.cn" is
// one site, "com.cn" is not.
bool IsRegistryLabel(const QString& label)
{
    static const QStringList kLabels = {QStringLiteral("com"), QStringLiteral("net"), QStringLiteral("org"),
                                        QStringLiteral("gov"), QStringLiteral("edu"), QStringLiteral("co"),
                                        QStringLiteral("ac")};
    return kLabels.contains(label);
}

/// The host's site: the host itself for an address, else its last two labels (three under a
/// country's registry label).
std::optional<QString> SiteOf(const std::string& address)
{
    const QUrl url(QString::fromStdString(address));
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) ||
        url.host().isEmpty())
        return std::nullopt;
    const QString host = url.host().toLower();
    // An address (IPv4's digits and dots, IPv6's colons) is a site of its own.
    if (host.contains(u':') || std::all_of(host.begin(), host.end(), [](QChar c) { return c.isDigit() || c == u'.'; }))
        return host;
    const QStringList labels = host.split(u'.', Qt::SkipEmptyParts);
    if (labels.size() <= 2)
        return host;
    const bool registry = labels.at(labels.size() - 1).size() == 2 && IsRegistryLabel(labels.at(labels.size() - 2));
    return labels.mid(labels.size() - (registry ? 3 : 2)).join(u'.');
}

// An address as a reason may show it, in a tooltip or a log: without a name and password.
std::string Shown(const std::string& address)
{
    return QUrl(QString::fromStdString(address)).toString(QUrl::RemoveUserInfo).toStdString();
}

} // namespace

std::string ResolvedAddress(const std::string& base, const std::string& reference)
{
    const QUrl resolved = QUrl(QString::fromStdString(base)).resolved(QUrl(QString::fromStdString(reference)));
    return resolved.toString().toStdString();
}

bool OnSameSite(const std::string& a, const std::string& b)
{
    const std::optional<QString> siteA = SiteOf(a);
    return siteA && siteA == SiteOf(b);
}

TocReading ReadFromToc(const BookSource& source, const std::string& tocUrl, const std::string& bookPage,
                       const BookPageSite* site, const std::atomic<bool>* cancel, RuleVariables* variables)
{
    TocReading reading;
    const std::string bookAddress = site ? site->address : std::string();
    const std::string bookFinal = site && !site->finalAddress.empty() ? site->finalAddress : bookAddress;
    std::string first = bookAddress;
    const std::string_view given = TrimmedBlanks(tocUrl);
    if (!given.empty() && !FoldedAscii(given).starts_with("javascript")) {
        // "address,{options}": the options would change the request, which is not read here.
        const std::size_t comma = given.find(',');
        if (comma != std::string_view::npos && TrimmedBlanks(given.substr(comma + 1)).starts_with('{')) {
            reading.reason = "tocUrl: address options are not read";
            return reading;
        }
        first = bookFinal.empty() ? std::string(given) : ResolvedAddress(bookFinal, std::string(given));
    }
    reading.address = first;
    if (!bookAddress.empty() && first != bookAddress && !OnSameSite(first, bookAddress)) {
        reading.reason = "the table of contents is on another site";
        return reading;
    }

    // Each page: its text and the address its links resolve against.
    int pages = 0;
    std::set<std::string> visited;
    const auto fetch = [&](const std::string& address) -> std::optional<FetchedPage> {
        if (address.empty() || address == bookAddress)
            return FetchedPage{bookPage, bookFinal};
        if (!site || !site->fetch) {
            reading.reason = "the table of contents is on a page of its own";
            return std::nullopt;
        }
        std::string why;
        std::optional<FetchedPage> page = site->fetch(address, &why);
        if (!page)
            reading.reason = "table of contents page " + Shown(address) + ": " + why;
        return page;
    };
    // One budget for the whole table, however many pages it has.
    const auto deadline = std::chrono::steady_clock::now() + kSearchBudget;
    // A page whose bytes, rules and starting variables are those of its last read is not
    // parsed again: what it gave then, and the variables it left, are taken as they were.
    RuleVariables none;
    RuleVariables& shared = variables ? *variables : none;
    const auto read = [&](const FetchedPage& page, const std::string& address) -> RuleResult<SourcePage::TocPage> {
        const std::string key = bookAddress + '\n' + address;
        const std::string base = !page.finalAddress.empty() ? page.finalAddress
                                 : !address.empty()         ? address
                                                            : bookAddress;
        const std::string digest = PartsDigest({base, source.url, source.chapterList, source.chapterName,
                                                source.nextTocUrl, VariablesText(shared), page.utf8});
        if (auto kept = TocPageMemo().Find(key, digest)) {
            shared = std::move(kept->variables);
            return std::move(kept->result);
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        SourcePage toc(page.utf8, cancel, std::max(left, std::chrono::milliseconds(0)));
        toc.UseVariables(&shared);
        toc.SetAddress(base);
        RuleResult<SourcePage::TocPage> found = toc.ReadToc(source.chapterList, source.chapterName, source.nextTocUrl);
        if (found)
            TocPageMemo().Keep(key, digest, {*found, shared});
        return found;
    };

    std::optional<FetchedPage> page = fetch(first);
    if (!page)
        return reading;
    ++pages;
    visited.insert(first);
    visited.insert(page->finalAddress);
    RuleResult<SourcePage::TocPage> toc = read(*page, first);
    if (!toc) {
        reading.reason = "table of contents: " + toc.Reason();
        return reading;
    }
    bool hasEntries = toc->hasEntries;
    std::optional<std::string> newest = toc->newest;
    const bool reversed = toc->reversed;
    // Page 1's next pages, resolved against where it came from, without itself.
    const std::string pageOneBase = page->finalAddress.empty() ? first : page->finalAddress;
    std::vector<std::string> next;
    std::set<std::string> queued;
    for (const std::string& link : toc->next) {
        std::string address = pageOneBase.empty() ? link : ResolvedAddress(pageOneBase, link);
        if (!visited.contains(address) && queued.insert(address).second)
            next.push_back(std::move(address));
    }
    // Reversed, the newest is the first titled entry: page 1 has it when it has any.
    const bool chain = next.size() == 1;
    std::vector<std::string> queue = next;
    for (std::size_t i = 0; i < queue.size() && !(reversed && newest); ++i) {
        if (pages >= kMaxTocPages) {
            reading.cut = true;
            break;
        }
        const std::string address = queue[i];
        if (!bookAddress.empty() && !OnSameSite(address, bookAddress)) {
            reading.reason = "a page of the table of contents is on another site: " + Shown(address);
            return reading;
        }
        page = fetch(address);
        if (!page)
            return reading;
        ++pages;
        visited.insert(address);
        toc = read(*page, address);
        if (!toc) {
            reading.reason = "table of contents: " + toc.Reason();
            return reading;
        }
        hasEntries = hasEntries || toc->hasEntries;
        if (toc->newest && (!reversed || !newest))
            newest = toc->newest;
        // A chain goes on with the first next page of each page, until one it has seen.
        if (chain && i + 1 == queue.size() && !toc->next.empty()) {
            const std::string following = ResolvedAddress(address, toc->next.front());
            if (!visited.contains(following))
                queue.push_back(following);
        }
    }
    if (!hasEntries) {
        reading.reason = "the table of contents has no entries";
        return reading;
    }
    if (!newest) {
        reading.reason = "no entry of the table of contents has a title";
        return reading;
    }
    reading.newest = std::move(*newest);
    reading.pages = pages;
    return reading;
}

} // namespace qw

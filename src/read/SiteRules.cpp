/*
 * Reads the per-site rules file, checks each section and finds the rule for an address.
 * LoadSiteRulesFrom guards the size, writes the example when the file is missing, and hands the
 * text to Parse, which brings it to the ANSI code page and keeps only sections that pass every
 * check. ForAddress then searches the kept rules by host, so a rejected section acts as if it were
 * not there.
 */
#include "read/SiteRules.h"

#include "http/FetchLog.h"
#include "http/PageCharset.h"
#include "storage/NativePath.h"
#include "storage/ProfileFile.h"
#include "storage/ProgramPaths.h"
#include "text/CodePage.h"
#include "text/HttpAddress.h"
#include "text/TextSearch.h"
#include "text/Utf8OrGbk.h"

#include <QString>

#include <algorithm>
#include <charconv>

namespace qw {
namespace {

constexpr TextView kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// What the program writes when there is no file: comments only, so nothing changes.
constexpr const char* kExample =
    "; 站点规则: one section per site, named by the host of its book addresses\r\n"
    "; ([www.example.com]; [*.example.com] for every subdomain). Keys:\r\n"
    ";   章节规则  the pattern; group 1 is the newest chapter, group 2 (if any) its time\r\n"
    ";   编码      a charset that overrides what the page declares, e.g. gbk or utf-8\r\n"
    ";   最短间隔  seconds between the starts of two requests to the site (and, one at a time,\r\n"
    ";             between the end of one and the start of the next)\r\n"
    ";   状态规则  a pattern whose group 1 is the book's status; a book whose status says\r\n"
    ";             完本, 完结, 全本 or 已完成 is looked at once a day\r\n"
    "; A site without a section is read as always. Remove the semicolons to use:\r\n"
    ";\r\n"
    "; [www.example.com]\r\n"
    "; 章节规则=<a class=\"newest\" href=\"[^\"]*\">(.*?)</a>\\s*<span class=\"time\">(.*?)</span>\r\n"
    "; 编码=gbk\r\n"
    "; 最短间隔=5\r\n";

} // namespace

SiteRules SiteRules::Parse(TextView text, std::vector<std::string>* broken)
{
    Text content(text);
    // Section and key names are looked up in the ANSI code page, so UTF-8 text is converted before
    // it is split. The byte order mark goes first, or it would stick to the start of the first
    // line.
    if (ReadsAsUtf8(content)) {
        TextView utf8 = content;
        if (utf8.starts_with(kUtf8ByteOrderMark))
            utf8.remove_prefix(kUtf8ByteOrderMark.size());
        content = Utf8ToAnsi(utf8);
    }
    SiteRules rules;
    for (const ProfileSection& section : ParseProfileSections(content)) {
        // Only records the reason; each caller must `continue` itself to drop the section. A
        // section with several faults is therefore reported for the first one only.
        const auto fail = [&](const char* why) {
            if (broken)
                broken->push_back(AnsiToUtf8(section.name) + ": " + why);
        };
        SiteRule rule;
        rule.host = section.name;
        rule.pattern = section.Value(Utf8ToAnsi("章节规则")).value_or(Text());
        rule.charset = section.Value(Utf8ToAnsi("编码")).value_or(Text());
        rule.statusPattern = section.Value(Utf8ToAnsi("状态规则")).value_or(Text());
        const Text interval = section.Value(Utf8ToAnsi("最短间隔")).value_or(Text());
        if (rule.host.empty()) {
            fail("no host name");
            continue;
        }
        if (rule.pattern.empty()) {
            fail("no 章节规则");
            continue;
        }
        if (!rule.charset.empty() && EncodingForLabel(rule.charset).empty()) {
            fail("编码 is no charset label");
            continue;
        }
        if (!interval.empty()) {
            // The whole value must be consumed: "5s" parses as 5 but stops at the "s" and is
            // refused. "-1" fails the sign test, 86400 is the largest value accepted, and a blank
            // interval never gets here and stays 0.
            const auto [end, error] =
                std::from_chars(interval.data(), interval.data() + interval.size(), rule.leastIntervalSeconds);
            if (error != std::errc() || end != interval.data() + interval.size() || rule.leastIntervalSeconds < 0 ||
                rule.leastIntervalSeconds > 24 * 3600) {
                fail("最短间隔 is not a whole number of seconds up to a day");
                continue;
            }
        }
        rules.m_rules.push_back(std::move(rule));
    }
    return rules;
}

// The pointer refers into m_rules, so it holds only while this SiteRules lives unchanged. An
// address that cannot be parsed gives null.
const SiteRule* SiteRules::ForAddress(TextView address) const
{
    const std::optional<HttpAddress> parsed = CrackHttpAddress(address);
    if (!parsed)
        return nullptr;
    const std::string host = FoldedAscii(parsed->host);
    const SiteRule* best = nullptr;
    std::size_t bestSuffix = 0;
    for (const SiteRule& rule : m_rules) {
        const std::string name = FoldedAscii(rule.host);
        // An exact name ends the search at once, even if a wildcard matched earlier; of two equal
        // names the first in the file wins.
        if (name == host)
            return &rule;
        // "*.example.com" stands for the subdomains of example.com.
        if (name.size() > 2 && name.starts_with("*.") && host.size() > name.size() - 1 &&
            host.ends_with(std::string_view(name).substr(1)) && name.size() > bestSuffix) {
            best = &rule;
            bestSuffix = name.size();
        }
    }
    return best;
}

Text SiteRulesFile()
{
    return DataFolder() + Utf8ToAnsi("站点规则.ini");
}

SiteRules LoadSiteRules(FileSystem& files)
{
    return LoadSiteRulesFrom(files, NativePath(SiteRulesFile()));
}

SiteRules LoadSiteRulesFrom(FileSystem& files, const std::string& path)
{
    const auto tooLarge = [&](long long size) {
        if (size <= kMaxSiteRulesBytes)
            return false;
        qCWarning(lcFetch).noquote() << "site rules: the file is" << size << "bytes, over the" << kMaxSiteRulesBytes
                                     << "read; no rule applies until it is smaller";
        return true;
    };
    // Checking the stamp first avoids reading a huge file into memory. Without a stamp the read
    // below decides what happens.
    if (const auto stamp = files.StampOf(path); stamp && tooLarge(stamp->size))
        return {};
    const FileSystem::ReadResult file = files.ReadFile(path);
    // Only a file reported missing is replaced by the example; any other read failure returns no
    // rules and leaves the file untouched.
    if (file.status == FileSystem::ReadResult::Status::Missing) {
        // Written where the program keeps its data, once that folder exists.
        if (files.IsDirectory(NativeParentFolder(path)))
            files.ReplaceFile(path, Utf8ToAnsi(kExample));
        return {};
    }
    // The size is tested again on the bytes actually read, since the file may have grown after the
    // stamp or had none.
    if (file.status != FileSystem::ReadResult::Status::Ok || tooLarge(static_cast<long long>(file.bytes.size())))
        return {};
    std::vector<std::string> broken;
    SiteRules rules = SiteRules::Parse(TextFromBytes(file.bytes), &broken);
    for (const std::string& why : broken)
        qCWarning(lcFetch).noquote() << "site rules: section ignored:" << QString::fromStdString(why);
    return rules;
}

} // namespace qw

/*
 * Turns response header lines into a cookie list and merges it with the list that was sent. The
 * merge matches items by trimmed name, then drops deletions and exact repeats. No state is kept
 * between calls: the lists live in the caller's variables, which are overwritten.
 */
#include "http/CookieText.h"

#include "http/HeaderText.h"
#include "text/TextMarkers.h"
#include "text/TextSearch.h"

#include <unordered_set>

namespace qw {
namespace {

constexpr TextView kSetCookie = "Set-Cookie:";
constexpr TextView kDeleted = "=deleted";

// Trimmed, and a trailing ";" followed by a space so it splits like the other items.
Text PrepareList(TextView cookies)
{
    Text prepared = TrimSpaces(cookies);
    if (!prepared.empty() && prepared.back() == ';')
        prepared += ' ';
    return prepared;
}

} // namespace

void CollectResponseCookies(TextView responseHeaders, Text& newCookies)
{
    newCookies.clear();
    for (const Text& line : SplitItems(responseHeaders, "\r\n")) {
        if (TextBefore(line, ": ") != "Set-Cookie")
            continue;
        // Attributes are cut off: "Set-Cookie: a=1; Path=/" yields "a=1". A line without ";" only
        // loses its prefix.
        const Text item =
            line.find(';') != Text::npos ? TextBetween(line, kSetCookie, ";") : ReplaceText(line, kSetCookie, "", true);
        newCookies += TrimSpaces(item);
        newCookies += "; ";
    }
    if (TextView(newCookies).ends_with("; "))
        newCookies.resize(newCookies.size() - 2);
}

Text MergeCookieTexts(Text& oldCookies, Text& newCookies)
{
    oldCookies = PrepareList(oldCookies);
    newCookies = PrepareList(newCookies);
    std::vector<Text> working = SplitItems(newCookies, "; ");
    // The names in the working list, so that long lists merge in linear time.
    std::unordered_set<Text> names;
    for (const Text& item : working)
        names.insert(CookieName(item));
    // A name already taken blocks the sent item, so new "a=2" beats old "a=1"; repeated names
    // inside the new list are not filtered here.
    for (const Text& item : SplitItems(oldCookies, "; ")) {
        if (names.insert(CookieName(item)).second)
            working.push_back(item);
    }
    oldCookies.clear();
    for (const Text& item : working) {
        // Deletions are dropped only after the merge: "a=deleted" must first keep the old "a=1"
        // out, or that cookie would survive.
        if (!TextView(item).ends_with(kDeleted)) {
            oldCookies += item;
            oldCookies += "; ";
        }
    }
    if (oldCookies.size() >= 2)
        oldCookies.resize(oldCookies.size() - 2);
    // Whole items are compared, so "a=1; a=1" shrinks to one but "a=1; a=2" stays.
    oldCookies = JoinDistinctItems(oldCookies, "; ");
    newCookies = oldCookies;
    return oldCookies;
}

Text CookieName(TextView item)
{
    const std::size_t equals = item.find('=');
    return TrimSpaces(equals == TextView::npos ? item : item.substr(0, equals));
}

bool HasCookieNamed(const std::vector<Text>& items, TextView name)
{
    for (const Text& item : items) {
        if (CookieName(item) == name)
            return true;
    }
    return false;
}

Text JoinDistinctItems(TextView text, TextView separator)
{
    std::vector<Text> taken;
    std::unordered_set<Text> seen;
    for (Text& item : SplitItems(text, separator)) {
        // The set takes a copy, so the item can still be moved; first occurrences keep their
        // order.
        if (seen.insert(item).second)
            taken.push_back(std::move(item));
    }
    Text joined;
    for (std::size_t i = 0; i < taken.size(); ++i) {
        if (i > 0)
            joined += separator;
        joined += taken[i];
    }
    return joined;
}

// Both outcomes are nonzero, so test a miss against -1, not by truth value.
int IndexOfText(const std::vector<Text>& items, TextView text)
{
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == text)
            return static_cast<int>(i) + 1;
    }
    return -1;
}

} // namespace qw

#pragma once
// The feed of new chapters, "更新.atom" in the data folder: the newest entries of the
// history as an Atom document (RFC 4287), so a feed reader pointed at the file shows what
// came. An entry's id is a tag URI made from its book and chapter, the same on every run.

#include "report/UpdateHistory.h"
#include "text/Text.h"

#include <QString>

#include <cstddef>
#include <string>
#include <vector>

namespace qw {

constexpr std::size_t kFeedEntries = 100;

/// DataFolder + "更新.atom".
Text FeedFile();

/// The tag URI that names the entry of `title`'s `chapter` read from `address`.
QString FeedEntryId(const QString& title, const QString& address, const QString& chapter);

/// The whole document (UTF-8) for `history` (oldest first): its last kFeedEntries entries,
/// newest first. `updated` dates the feed when the history is empty. "" when the XML writer
/// found fault with the text.
std::string AtomFeedText(const std::vector<HistoryEntry>& history, const QDateTime& updated);

} // namespace qw

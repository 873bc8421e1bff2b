/*
 * Builds feeds with AtomFeedText from small hand-made histories, reads them back as a feed reader
 * would, and checks what comes out. Parse turns the document into a Feed of plain strings and
 * reports XML errors on the way, so the tests compare decoded text and not markup. Histories are
 * given oldest first, as Entry values timed by At, and the second argument of AtomFeedText is the
 * time an empty feed is stamped with. The cases cover order, links, characters XML cannot carry,
 * stable ids, the entry limit and the empty history.
 */
#include "report/AtomFeed.h"

#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace qw {
namespace {

const QString kAtom = QStringLiteral("http://www.w3.org/2005/Atom");

QDateTime At(int minute)
{
    // Counts minutes from 10:00 with addSecs, as a minute above 59 is no valid argument for QTime
    // itself: At(149) is 12:29. The fixed offset of 8 hours keeps the expected texts independent
    // of the machine's time zone.
    return QDateTime(QDate(2026, 12, 16), QTime(10, 0).addSecs(minute * 60), Qt::OffsetFromUTC, 8 * 3600);
}

/// One <entry> as a reader of the feed sees it.
struct FeedEntry
{
    QString id;
    QString title;
    // The href of the entry's link, left empty when the entry has none.
    QString link;
    QString updated;
    QString content;
};

struct Feed
{
    QString id;
    QString title;
    QString updated;
    QString author;
    std::vector<FeedEntry> entries;
};

/// Parses the document with Qt's XML reader; any error fails the test.
Feed Parse(const std::string& document)
{
    Feed feed;
    QXmlStreamReader xml(QByteArray::fromStdString(document));
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns a Feed. Parsing therefore goes on after a failed check.
    EXPECT_TRUE(xml.readNextStartElement());
    EXPECT_EQ(xml.name(), QLatin1String("feed"));
    EXPECT_EQ(xml.namespaceUri(), kAtom);
    // Returns false at the end tag of the element whose children are being read, or on an error,
    // so a nested loop stops at its own parent.
    while (xml.readNextStartElement()) {
        EXPECT_EQ(xml.namespaceUri(), kAtom);
        if (xml.name() == QLatin1String("entry")) {
            FeedEntry entry;
            while (xml.readNextStartElement()) {
                // Copied, because name() is a view of the current token and readElementText below
                // moves the reader on.
                const QString name = xml.name().toString();
                if (name == QLatin1String("link")) {
                    EXPECT_EQ(xml.attributes().value(QLatin1String("rel")), QLatin1String("alternate"));
                    entry.link = xml.attributes().value(QLatin1String("href")).toString();
                    // A link carries its data in attributes; skipping to its end tag leaves the
                    // reader where the loop expects it.
                    xml.skipCurrentElement();
                    continue;
                }
                // Raises an error when it meets a child element, so an entry whose content held
                // real markup would fail at the end of Parse.
                const QString text = xml.readElementText();
                if (name == QLatin1String("id"))
                    entry.id = text;
                else if (name == QLatin1String("title"))
                    entry.title = text;
                else if (name == QLatin1String("updated"))
                    entry.updated = text;
                else if (name == QLatin1String("content"))
                    entry.content = text;
            }
            feed.entries.push_back(entry);
        } else if (xml.name() == QLatin1String("author")) {
            while (xml.readNextStartElement())
                feed.author = xml.readElementText();
        } else {
            const QString name = xml.name().toString();
            const QString text = xml.readElementText();
            if (name == QLatin1String("id"))
                feed.id = text;
            else if (name == QLatin1String("title"))
                feed.title = text;
            else if (name == QLatin1String("updated"))
                feed.updated = text;
        }
    }
    // An XML error ends the loops quietly and looks like a shorter feed; it surfaces here, with
    // the document printed beside it.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << "\n" << document;
    return feed;
}

HistoryEntry Entry(const QString& title, const QString& chapter, int minute, const QString& address)
{
    return {At(minute), title, chapter, QStringLiteral("12-16 09:59"), address, {}};
}

TEST(AtomFeed, IsValidAtomWithTheNewestFirst)
{
    const std::vector<HistoryEntry> history = {
        Entry(QStringLiteral("斗破苍穹"), QStringLiteral("第一章"), 1, QStringLiteral("http://127.0.0.1/1")),
        Entry(QStringLiteral("A & <B>"), QStringLiteral("第二章 \"x\" ]]>"), 2,
              QStringLiteral("https://[::1]:8/b?x=1&y=2")),
        // The list's line is the reader's text: a control character there is no XML, and
        // no javascript: address is linked.
        Entry(QStringLiteral("书\x01\x1b名"), QStringLiteral("章"), 3, QStringLiteral("javascript:alert(1)")),
    };
    // At(9) is later than the three entries, yet the feed's time must be 10:03, that of the entry
    // at minute 3.
    const Feed feed = Parse(AtomFeedText(history, At(9)));
    EXPECT_TRUE(feed.id.startsWith(QLatin1String("tag:")));
    EXPECT_FALSE(feed.title.isEmpty());
    EXPECT_FALSE(feed.author.isEmpty()) << "an Atom feed without entry authors names one";
    EXPECT_EQ(feed.updated, QStringLiteral("2026-12-16T10:03:00+08:00")) << "the newest entry's time";
    ASSERT_EQ(feed.entries.size(), 3u);

    // Newest first turns the input round: index 0 is the entry of minute 3, index 2 that of minute
    // 1. The control characters vanish from the title and the rest closes up.
    EXPECT_EQ(feed.entries[0].title, QStringLiteral("书名 — 章"));
    EXPECT_EQ(feed.entries[0].link, QString()) << "not a web page";
    EXPECT_FALSE(feed.entries[0].content.isEmpty()) << "an entry without a link has content";

    // The ampersand, the angle brackets and the CDATA end mark must survive writing and reading
    // unchanged, so they have to be escaped exactly once.
    EXPECT_EQ(feed.entries[1].title, QStringLiteral("A & <B> — 第二章 \"x\" ]]>"));
    EXPECT_EQ(feed.entries[1].link, QStringLiteral("https://[::1]:8/b?x=1&y=2"));
    EXPECT_EQ(feed.entries[2].title, QStringLiteral("斗破苍穹 — 第一章"));
    EXPECT_EQ(feed.entries[2].link, QStringLiteral("http://127.0.0.1/1"));
    EXPECT_EQ(feed.entries[2].updated, QStringLiteral("2026-12-16T10:01:00+08:00"));
    EXPECT_TRUE(feed.entries[2].content.contains(QStringLiteral("12-16 09:59"))) << "the site's time";
}

TEST(AtomFeed, TextTheXmlWriterRefusesIsLeftOut)
{
    struct Case
    {
        const char* name;
        QString title;
        QString shown;
    };
    // Built from code units, since a lone surrogate is no character a string literal can name. The
    // pair D83D DE00 is U+1F600, a valid character, so a filter that drops surrogates one by one
    // would fail the last case.
    const QChar lone[] = {QChar(0xD800)};
    const QChar pair[] = {QChar(0xD83D), QChar(0xDE00)};
    const Case cases[] = {
        {"a lone surrogate", QStringLiteral("书") + QString(lone, 1) + QStringLiteral("名"), QStringLiteral("书名")},
        {"U+FFFE", QStringLiteral("书") + QChar(0xFFFE) + QStringLiteral("名"), QStringLiteral("书名")},
        {"U+FFFF", QStringLiteral("书") + QChar(0xFFFF) + QStringLiteral("名"), QStringLiteral("书名")},
        {"a pair stays", QStringLiteral("书") + QString(pair, 2), QStringLiteral("书") + QString(pair, 2)},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const Feed feed = Parse(
            AtomFeedText({Entry(row.title, QStringLiteral("章"), 1, QStringLiteral("http://127.0.0.1/1"))}, At(9)));
        ASSERT_EQ(feed.entries.size(), 1u);
        EXPECT_EQ(feed.entries[0].title, row.shown + QStringLiteral(" — 章"));
    }
}

TEST(AtomFeed, IdsAreTagUrisStableForTheSameBookAndChapter)
{
    const QString address = QStringLiteral("http://127.0.0.1/1");
    const std::vector<HistoryEntry> first = {Entry(QStringLiteral("书"), QStringLiteral("一"), 1, address)};
    // The three share one address, so an id made from the address alone would fail the checks
    // below. Newest first puts minute 41 at index 0, 40 at index 1 and 1 at index 2.
    std::vector<HistoryEntry> later = {Entry(QStringLiteral("别的"), QStringLiteral("一"), 1, address),
                                       Entry(QStringLiteral("书"), QStringLiteral("一"), 40, address),
                                       Entry(QStringLiteral("书"), QStringLiteral("二"), 41, address)};
    const Feed a = Parse(AtomFeedText(first, At(1)));
    const Feed b = Parse(AtomFeedText(later, At(50)));
    ASSERT_EQ(a.entries.size(), 1u);
    ASSERT_EQ(b.entries.size(), 3u);
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(b.entries[1].id, a.entries[0].id) << "same book and chapter, another run and time";
    EXPECT_NE(b.entries[0].id, a.entries[0].id) << "another chapter";
    EXPECT_NE(b.entries[2].id, a.entries[0].id) << "another book";
    // Fixed, so a feed reader keeps its read marks across versions of the program too.
    EXPECT_EQ(a.entries[0].id, QStringLiteral("tag:quillwatch.org,2026:chapter/c7ecedca9fbe2c8976018f1abbf0000f"));
}

TEST(AtomFeed, HoldsTheLastHundredEntries)
{
    std::vector<HistoryEntry> history;
    for (int i = 0; i < 150; ++i)
        history.push_back(Entry(QStringLiteral("书%1").arg(i), QStringLiteral("章"), i, {}));
    // Books 0 to 149 go in, and 149 down to 50 come out: 149 - 50 + 1 = 100 entries, the newest
    // ones.
    const Feed feed = Parse(AtomFeedText(history, At(0)));
    ASSERT_EQ(feed.entries.size(), kFeedEntries);
    EXPECT_EQ(feed.entries.front().title, QStringLiteral("书149 — 章"));
    EXPECT_EQ(feed.entries.back().title, QStringLiteral("书50 — 章"));
}

TEST(AtomFeed, AnEmptyHistoryIsAnEmptyFeed)
{
    // With no newest entry to take the time from, the feed falls back to the one passed in, as
    // Atom requires an updated element.
    const Feed feed = Parse(AtomFeedText({}, At(5)));
    EXPECT_TRUE(feed.entries.empty());
    EXPECT_EQ(feed.updated, QStringLiteral("2026-12-16T10:05:00+08:00"));
}

} // namespace
} // namespace qw

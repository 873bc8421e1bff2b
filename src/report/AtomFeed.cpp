#include "report/AtomFeed.h"

#include "ProgramInfo.h"
#include "storage/ProgramPaths.h"
#include "text/CodePage.h"
#include "text/WebAddress.h"

#include <QCryptographicHash>
#include <QXmlStreamWriter>

namespace qw {
namespace {

constexpr char kFileNameUtf8[] = "更新.atom";
// RFC 4151: an authority and a date it held it on; the rest is ours to choose.
constexpr char kTagPrefix[] = "tag:quillwatch.org,2026:";

/// XML 1.0 admits no control character but tab and line breaks, and no lone surrogate or
/// U+FFFE/U+FFFF. A title comes from the reader's list and may hold anything.
QString XmlText(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            kept += c;
            kept += text[++i];
            continue;
        }
        const char16_t u = c.unicode();
        const bool allowed =
            (u >= 0x20 || u == '\t' || u == '\n' || u == '\r') && !c.isSurrogate() && u != 0xFFFE && u != 0xFFFF;
        if (allowed)
            kept += c;
    }
    return kept;
}

QString RfcTime(const QDateTime& time)
{
    return time.toString(Qt::ISODate);
}

void WriteEntry(QXmlStreamWriter& xml, const HistoryEntry& entry)
{
    xml.writeStartElement(QStringLiteral("entry"));
    xml.writeTextElement(QStringLiteral("id"), FeedEntryId(entry.title, entry.address, entry.chapter));
    xml.writeTextElement(QStringLiteral("title"), XmlText(entry.title + QStringLiteral(" — ") + entry.chapter));
    if (const QString address = WebPageAddress(entry.address); !address.isEmpty()) {
        xml.writeStartElement(QStringLiteral("link"));
        xml.writeAttribute(QStringLiteral("rel"), QStringLiteral("alternate"));
        xml.writeAttribute(QStringLiteral("href"), XmlText(address));
        xml.writeEndElement();
    }
    xml.writeTextElement(QStringLiteral("updated"), RfcTime(entry.found));
    // An entry without a link needs content (RFC 4287, 4.1.2); the site's time is useful anyway.
    QString content = entry.chapter;
    if (!entry.time.isEmpty())
        content += QStringLiteral("（更新时间：") + entry.time + QStringLiteral("）");
    xml.writeStartElement(QStringLiteral("content"));
    xml.writeAttribute(QStringLiteral("type"), QStringLiteral("text"));
    xml.writeCharacters(XmlText(content));
    xml.writeEndElement();
    xml.writeEndElement();
}

} // namespace

Text FeedFile()
{
    return DataFolder() + Utf8ToAnsi(kFileNameUtf8);
}

QString FeedEntryId(const QString& title, const QString& address, const QString& chapter)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& part : {title, address, chapter}) {
        hash.addData(part.toUtf8());
        hash.addData(QByteArrayView("\0", 1)); // no two lists of parts give the same bytes
    }
    return QLatin1String(kTagPrefix) + QStringLiteral("chapter/") + QString::fromLatin1(hash.result().toHex().left(32));
}

std::string AtomFeedText(const std::vector<HistoryEntry>& history, const QDateTime& updated)
{
    QByteArray document;
    QXmlStreamWriter xml(&document);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeDefaultNamespace(QStringLiteral("http://www.w3.org/2005/Atom"));
    xml.writeStartElement(QStringLiteral("feed"));
    xml.writeTextElement(QStringLiteral("id"), QLatin1String(kTagPrefix) + QStringLiteral("feed"));
    xml.writeTextElement(QStringLiteral("title"), QString::fromLatin1(kProgramName) + QStringLiteral(" 更新"));
    xml.writeTextElement(QStringLiteral("updated"), RfcTime(history.empty() ? updated : history.back().found));
    xml.writeStartElement(QStringLiteral("author"));
    xml.writeTextElement(QStringLiteral("name"), QString::fromLatin1(kProgramName));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("generator"));
    xml.writeCharacters(QString::fromLatin1(kProgramName));
    xml.writeEndElement();
    const std::size_t shown = std::min(history.size(), kFeedEntries);
    for (auto entry = history.rbegin(); entry != history.rbegin() + static_cast<std::ptrdiff_t>(shown); ++entry)
        WriteEntry(xml, *entry);
    xml.writeEndElement();
    xml.writeEndDocument();
    // The writer leaves out what XML cannot hold and only says so here: a feed it found
    // fault with is no feed.
    if (xml.hasError())
        return {};
    return document.toStdString();
}

} // namespace qw

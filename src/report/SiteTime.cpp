/*
 * Reads the time text a site shows for a chapter, trying whole dates first and then the forms that
 * need a clock: so long ago, a named day, or a month and day without a year. ReadSiteTime does the
 * parsing, and AbsoluteSiteTime uses its `relative` flag to decide whether to rewrite the text or
 * leave it alone. Neither keeps state beyond the compiled patterns, so the result follows from the
 * text and `now`.
 */
#include "report/SiteTime.h"

#include <QRegularExpression>

namespace qw {
namespace {

QString DateTimeText(const QDateTime& at)
{
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace

std::optional<SiteTimeReading> ReadSiteTime(const QString& site, const QDateTime& now)
{
    QString text = site.trimmed();
    if (text.endsWith(QStringLiteral("更新")))
        text = text.chopped(2).trimmed();
    if (text.isEmpty() || text.size() > 40)
        return std::nullopt;
    // fromString must match the whole text, so a time without seconds fails the formats with them
    // and reaches its own: "2024/05/10 08:30" is taken by the fourth.
    for (const QString& format : {QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-dd HH:mm"),
                                  QStringLiteral("yyyy/MM/dd HH:mm:ss"), QStringLiteral("yyyy/MM/dd HH:mm")}) {
        if (QDateTime at = QDateTime::fromString(text, format); at.isValid())
            return SiteTimeReading{std::move(at)};
    }
    const QDateTime& local = now; // the site writes its own local time; the caller's clock stands for it
    if (text == QStringLiteral("刚刚"))
        return SiteTimeReading{local, false, true};
    static const QRegularExpression ago(QStringLiteral("^(\\d{1,4})\\s*(秒|分钟|分|小时|天)前$"));
    if (const QRegularExpressionMatch match = ago.match(text); match.hasMatch()) {
        const qint64 count = match.captured(1).toLongLong();
        const QString unit = match.captured(2);
        // Only the day is known, so midnight fills the time and dateOnly is set: "3天前" read on
        // 2024-05-10 gives 2024-05-07 00:00.
        if (unit == QStringLiteral("天"))
            return SiteTimeReading{QDateTime(local.date().addDays(-count), QTime(0, 0)), true, true};
        // What is left after seconds and hours is 分钟 or 分, both minutes: "12分钟前" goes back 12 * 60
        // = 720 seconds.
        const qint64 seconds = unit == QStringLiteral("秒")     ? count
                               : unit == QStringLiteral("小时") ? count * 3600
                                                                : count * 60;
        return SiteTimeReading{local.addSecs(-seconds), false, true};
    }
    static const QRegularExpression day(QStringLiteral("^(今天|昨天|前天)\\s*(\\d{1,2}):(\\d{2})$"));
    if (const QRegularExpressionMatch match = day.match(text); match.hasMatch()) {
        const int back = match.captured(1) == QStringLiteral("今天")   ? 0
                         : match.captured(1) == QStringLiteral("昨天") ? 1
                                                                       : 2;
        const QTime time(match.captured(2).toInt(), match.captured(3).toInt());
        // The pattern checks digits, not ranges, so "今天 25:70" gets this far and is rejected here.
        if (!time.isValid())
            return std::nullopt;
        return SiteTimeReading{QDateTime(local.date().addDays(-back), time), false, true};
    }
    static const QRegularExpression monthDay(QStringLiteral("^(\\d{1,2})-(\\d{1,2})\\s+(\\d{1,2}):(\\d{2})$"));
    if (const QRegularExpressionMatch match = monthDay.match(text); match.hasMatch()) {
        const QTime time(match.captured(3).toInt(), match.captured(4).toInt());
        // The year is missing, so that of `now` is tried first. On 2024-01-05, "12-30 08:00"
        // becomes 2024-12-30, which is more than a day ahead, and so 2023-12-30; a date of
        // tomorrow keeps this year.
        QDate date(local.date().year(), match.captured(1).toInt(), match.captured(2).toInt());
        if (!date.isValid() || !time.isValid())
            return std::nullopt;
        // A month and day still to come this year were last year's.
        if (date > local.date().addDays(1))
            date = date.addYears(-1);
        return SiteTimeReading{QDateTime(date, time), false, true};
    }
    return std::nullopt;
}

QString AbsoluteSiteTime(const QString& site, const QDateTime& now)
{
    // A time the site wrote whole stays as it wrote it.
    const std::optional<SiteTimeReading> read = ReadSiteTime(site, now);
    // Text that could not be read also comes back untouched, with its blanks and any "更新" still on
    // it.
    if (!read || !read->relative)
        return site;
    return read->dateOnly ? read->at.date().toString(QStringLiteral("yyyy-MM-dd")) : DateTimeText(read->at);
}

} // namespace qw

#pragma once
// A site's update time as the history and the feed keep it. Sites often write it relative
// to when the page was read ("12分钟前", "昨天 22:52", "今天12:00更新"), which means nothing
// a day later; such a text becomes a date and time when the chapter is found.

#include <QDateTime>
#include <QString>

#include <optional>

namespace qw {

/// What a site's time says: when, whether only the day is known ("3天前"), and whether the
/// site wrote it relative to the read (then `at` is reckoned from the reader's clock).
struct SiteTimeReading
{
    QDateTime at;
    bool dateOnly = false;
    bool relative = false;
};

/// A site's time read, as every part of the program reads it: "yyyy-MM-dd HH:mm[:ss]" and
/// "yyyy/MM/dd HH:mm[:ss]" as written (the reader's zone standing for the site's), and the
/// relative forms below reckoned from `now`; a trailing "更新" aside. Absent for anything else.
std::optional<SiteTimeReading> ReadSiteTime(const QString& site, const QDateTime& now);

/// `site` as a date and time ("yyyy-MM-dd HH:mm") when it is written relative to `now`
/// (刚刚, N秒前, N分钟前, N小时前, N天前 (a date), 今天/昨天/前天 HH:mm, MM-dd HH:mm, a
/// trailing "更新" aside); any other text as it is.
QString AbsoluteSiteTime(const QString& site, const QDateTime& now);

} // namespace qw

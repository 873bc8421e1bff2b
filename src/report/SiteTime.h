#pragma once
// A site's update time as the history and the feed keep it. Sites often write it relative
// to when the page was read ("12分钟前", "昨天 22:52", "今天12:00更新"), which means nothing
// a day later; such a text becomes a date and time when the chapter is found.

#include <QDateTime>
#include <QString>

namespace qw {

/// `site` as a date and time ("yyyy-MM-dd HH:mm") when it is written relative to `now`
/// (刚刚, N秒前, N分钟前, N小时前, N天前 (a date), 今天/昨天/前天 HH:mm, MM-dd HH:mm, a
/// trailing "更新" aside); any other text as it is.
QString AbsoluteSiteTime(const QString& site, const QDateTime& now);

} // namespace qw

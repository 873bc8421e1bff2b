#pragma once
// "更新记录": the history of new chapters, newest first, one row per entry (book, chapter,
// the site's time, when it was found, when the reader confirmed it). Double-click or Enter
// on a row opens its book's page, under the same rule as the book list's rows.

#include <QWidget>

class QTreeWidget;

namespace qw {

class ShellOpener;

class HistoryWindow : public QWidget
{
    Q_OBJECT
public:
    enum Column { BookColumn, ChapterColumn, SiteTimeColumn, FoundColumn, ConfirmedColumn };

    HistoryWindow(ShellOpener& opener, QWidget* parent);

    /// Reads the history file again.
    void Reload();
    QTreeWidget& Entries() { return *m_entries; }

private:
    ShellOpener& m_opener;
    QTreeWidget* m_entries = nullptr;
};

} // namespace qw

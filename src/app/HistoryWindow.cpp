#include "app/HistoryWindow.h"

#include "app/ShellOpener.h"
#include "report/UpdateHistory.h"
#include "storage/NativePath.h"
#include "text/WebAddress.h"

#include <QHeaderView>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qw {
namespace {

constexpr int kAddressRole = Qt::UserRole;

// A time of this year without its year: the columns then fit in the window.
QString ShownTime(const QDateTime& time)
{
    const QDateTime local = time.toLocalTime();
    const bool thisYear = local.date().year() == QDate::currentDate().year();
    return local.toString(thisYear ? QStringLiteral("MM-dd HH:mm") : QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace

HistoryWindow::HistoryWindow(ShellOpener& opener, QWidget* parent) : QWidget(parent, Qt::Window), m_opener(opener)
{
    setWindowTitle(QStringLiteral("更新记录"));
    resize(720, 400);
    m_entries = new QTreeWidget(this);
    m_entries->setRootIsDecorated(false);
    m_entries->setUniformRowHeights(true);
    m_entries->setAllColumnsShowFocus(true);
    m_entries->setHeaderLabels({QStringLiteral("书名"), QStringLiteral("章节"), QStringLiteral("更新时间"),
                                QStringLiteral("发现时间"), QStringLiteral("确认时间")});
    // Every column as wide as what it holds; the chapter takes the rest of the room.
    QHeaderView* header = m_entries->header();
    header->setStretchLastSection(false);
    for (const int column : {BookColumn, SiteTimeColumn, FoundColumn, ConfirmedColumn})
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(ChapterColumn, QHeaderView::Stretch);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_entries);
    // A double click, or Enter on the current entry.
    connect(m_entries, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        if (const QString address = WebPageAddress(item->data(BookColumn, kAddressRole).toString()); !address.isEmpty())
            m_opener.OpenAddress(address.toStdString());
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    Reload();
}

void HistoryWindow::Reload()
{
    const std::vector<HistoryEntry> history = UpdateHistory(NativePath(HistoryFile())).Read();
    m_entries->clear();
    QList<QTreeWidgetItem*> items;
    for (auto entry = history.rbegin(); entry != history.rend(); ++entry) {
        // Plain items: a title or chapter is shown as text, never read as markup.
        auto* item = new QTreeWidgetItem({entry->title, entry->chapter, entry->time, ShownTime(entry->found),
                                          entry->confirmed ? ShownTime(*entry->confirmed) : QString()});
        item->setData(BookColumn, kAddressRole, entry->address);
        items.push_back(item);
    }
    m_entries->addTopLevelItems(items);
    if (!items.empty())
        m_entries->setCurrentItem(items.front());
}

} // namespace qw

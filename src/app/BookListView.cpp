#include "app/BookListView.h"

#include "app/FirstColumnSelectionDelegate.h"
#include "text/QtText.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace qw {
namespace {

constexpr int kColumnCount = 4;
constexpr int kBytesRole = Qt::UserRole;
constexpr int kColumnWidths[kColumnCount] = {50, 100, 250, 100};
/// The last column never gets narrower than this, whatever the scrollbar takes.
constexpr int kLeastLastWidth = 40;

} // namespace

BookListView::BookListView(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(kColumnCount);
    // 序号, 书名, 最新章节, 更新时间
    setHeaderLabels(
        {QStringLiteral("序号"), QStringLiteral("书名"), QStringLiteral("最新章节"), QStringLiteral("更新时间")});
    for (int column = 0; column < kColumnCount; ++column) {
        setColumnWidth(column, kColumnWidths[column]);
        headerItem()->setTextAlignment(column, Qt::AlignLeft | Qt::AlignVCenter);
    }
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(false);
    setItemDelegate(new FirstColumnSelectionDelegate(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The vertical scrollbar comes and goes with the rows; the rows' area changes width then.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { FitLastColumn(); });
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);
    // Whatever changes the rows goes through the model, however it was asked for.
    const auto changed = [this] { ++m_revision; };
    QAbstractItemModel* rows = model();
    // Only the cells' bytes count: a tooltip or a colour changes what no tick compares.
    connect(rows, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                if (roles.isEmpty() || roles.contains(kBytesRole))
                    ++m_revision;
            });
    connect(rows, &QAbstractItemModel::rowsInserted, this, changed);
    connect(rows, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(rows, &QAbstractItemModel::rowsMoved, this, changed);
    connect(rows, &QAbstractItemModel::layoutChanged, this, changed);
    connect(rows, &QAbstractItemModel::modelReset, this, changed);
}

BookListView::~BookListView()
{
    // The tree's own destructor removes the rows after this part of the object is gone.
    disconnect(model(), nullptr, this, nullptr);
}

void BookListView::DeleteAllRows()
{
    clear();
}

int BookListView::AppendRow()
{
    addTopLevelItem(new QTreeWidgetItem(kColumnCount));
    return topLevelItemCount() - 1;
}

void BookListView::SetCellText(int row, int column, TextView text)
{
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item || column < 0 || column >= kColumnCount)
        return;
    item->setText(column, ToQString(text));
    item->setData(column, kBytesRole, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    if (column == TitleColumn)
        ShowUnconfirmed(row);
}

void BookListView::ShowUnconfirmed(int row)
{
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item)
        return;
    const bool bold = m_unconfirmed.count(CellText(row, TitleColumn)) > 0;
    if (item->font(0).bold() == bold)
        return;
    for (int column = 0; column < kColumnCount; ++column) {
        QFont font = item->font(column);
        font.setBold(bold);
        item->setFont(column, font);
    }
}

void BookListView::ChangeFound(const FoundChapter& change)
{
    m_unconfirmed.insert(change.title);
    for (int row = 0; row < RowCount(); ++row)
        ShowUnconfirmed(row);
}

void BookListView::ChangeConfirmed(const FoundChapter& change)
{
    m_unconfirmed.erase(change.title);
    for (int row = 0; row < RowCount(); ++row)
        ShowUnconfirmed(row);
}

bool BookListView::RowBold(int row) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    return item && item->font(0).bold();
}

Text BookListView::CellText(int row, int column) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    if (!item || column < 0 || column >= kColumnCount)
        return {};
    return item->data(column, kBytesRole).toByteArray().toStdString();
}

int BookListView::RowCount() const
{
    return topLevelItemCount();
}

namespace {

// A tooltip that looks like markup is read as markup, and a site's reason phrase may be in
// the note: written out as escaped text, it is only ever shown, never laid out.
QString PlainTip(TextView note)
{
    return note.empty() ? QString()
                        : QStringLiteral("<p style=\"white-space:pre-wrap\">") + ToQString(note).toHtmlEscaped() +
                              QStringLiteral("</p>");
}

} // namespace

void BookListView::MarkRowFailed(int row, TextView note)
{
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item)
        return;
    // A good row stays as it is: its tooltip is SetRowTip's, and every change of a cell's
    // data is a signal and a repaint.
    if (note.empty() && item->foreground(0).style() == Qt::NoBrush)
        return;
    const QString tip = PlainTip(note);
    for (int column = 0; column < kColumnCount; ++column) {
        item->setForeground(column, note.empty() ? QBrush() : QBrush(QColor(128, 128, 128)));
        item->setToolTip(column, tip);
    }
}

void BookListView::SetRowTip(int row, TextView tip)
{
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item)
        return;
    const QString text = PlainTip(tip);
    for (int column = 0; column < kColumnCount; ++column)
        item->setToolTip(column, text);
}

void BookListView::MarkRowPaused(int row, bool paused)
{
    QTreeWidgetItem* item = topLevelItem(row);
    // Set only when it changes: every change of a cell's data is a signal and a repaint.
    if (item && item->data(ChapterColumn, FirstColumnSelectionDelegate::kPausedRole).toBool() != paused)
        item->setData(ChapterColumn, FirstColumnSelectionDelegate::kPausedRole, paused);
}

bool BookListView::RowMarkedFailed(int row) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    return item && item->foreground(0).style() != Qt::NoBrush;
}

QPoint BookListView::MenuPosition() const
{
    const QTreeWidgetItem* item = currentItem();
    const QRect row = item ? visualItemRect(item) : QRect();
    return viewport()->mapToGlobal(row.isValid() ? QPoint(row.left() + 20, row.bottom()) : QPoint(0, 0));
}

void BookListView::contextMenuEvent(QContextMenuEvent* event)
{
    // The mouse's popup comes with the right button's press already.
    if (event->reason() != QContextMenuEvent::Keyboard)
        return;
    Q_EMIT MenuKeyPressed(MenuPosition());
    event->accept();
}

void BookListView::keyPressEvent(QKeyEvent* event)
{
    const bool menuKey = (event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier) ||
                         (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (!menuKey) {
        QTreeWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    Q_EMIT MenuKeyPressed(MenuPosition());
}

void BookListView::mousePressEvent(QMouseEvent* event)
{
    QTreeWidget::mousePressEvent(event);
    if (event->button() == Qt::RightButton)
        Q_EMIT RightButtonPressed();
}

void BookListView::resizeEvent(QResizeEvent* event)
{
    QTreeWidget::resizeEvent(event);
    FitLastColumn();
}

void BookListView::FitLastColumn()
{
    // A list not on screen has no rows' area yet; it is fitted when shown (its resize comes then).
    if (!isVisible())
        return;
    int others = 0;
    for (int column = 0; column + 1 < kColumnCount; ++column)
        others += columnWidth(column);
    const int room = viewport()->width() - others;
    setColumnWidth(kColumnCount - 1, std::clamp(room, kLeastLastWidth, kColumnWidths[kColumnCount - 1]));
}

} // namespace qw

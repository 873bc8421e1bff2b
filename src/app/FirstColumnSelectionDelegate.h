#pragma once
// Draws a selected row highlighted in its first column only, the way a classic report
// list without full-row selection shows it; and, in an empty chapter cell, what the row is
// waiting for ("读取中…", "读取失败" on a failed row, "已暂停" on a paused one), in grey. Only drawn: the cell's
// text, which the watch compares, stays empty.

#include <QStyledItemDelegate>

namespace qw {

class FirstColumnSelectionDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    /// The chapter cell's data that says its row's book is paused.
    static constexpr int kPausedRole = Qt::UserRole + 1;

    /// What an empty chapter cell shows; "" for any other cell.
    static QString Placeholder(const QModelIndex& index);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace qw

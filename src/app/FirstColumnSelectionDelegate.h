#pragma once
// Draws a selected row highlighted in its first column only, the way a classic report
// list without full-row selection shows it; and, in an empty chapter cell, what the row is
// waiting for ("读取中…", or "读取失败" on a failed row), in grey. Only drawn: the cell's
// text, which the watch compares, stays empty.

#include <QStyledItemDelegate>

namespace qw {

class FirstColumnSelectionDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    /// What an empty chapter cell shows; "" for any other cell.
    static QString Placeholder(const QModelIndex& index);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace qw

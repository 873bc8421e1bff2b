#pragma once
// Draws a selected row highlighted in its first column only, the way a classic report
// list without full-row selection shows it.

#include <QStyledItemDelegate>

namespace qw {

class FirstColumnSelectionDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace qw

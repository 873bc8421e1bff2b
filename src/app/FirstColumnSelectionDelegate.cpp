#include "app/FirstColumnSelectionDelegate.h"

namespace qw {

void FirstColumnSelectionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const
{
    QStyleOptionViewItem cell(option);
    if (index.column() != 0)
        cell.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    QStyledItemDelegate::paint(painter, cell, index);
}

} // namespace qw

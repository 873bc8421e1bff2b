/*
 * Paints the list's cells with two changes made on copies of the style data: selection and focus
 * are removed outside column 0, and an empty chapter cell gets a grey placeholder. The model
 * itself is never written.
 */
#include "app/FirstColumnSelectionDelegate.h"

#include "watch/BookTable.h"

#include <QBrush>

namespace qw {

void FirstColumnSelectionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const
{
    QStyleOptionViewItem cell(option);
    // Focus goes together with the selection, or a focus frame could still mark another cell.
    if (index.column() != 0)
        cell.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    QStyledItemDelegate::paint(painter, cell, index);
}

QString FirstColumnSelectionDelegate::Placeholder(const QModelIndex& index)
{
    if (index.column() != BookTable::ChapterColumn || !index.data(Qt::DisplayRole).toString().isEmpty())
        return {};
    // Paused is tested before failed, so a row that is both shows "已暂停".
    if (index.data(kPausedRole).toBool())
        return QStringLiteral("已暂停");
    // A failed row's cells are greyed: that is how the list marks it.
    const bool failed = index.data(Qt::ForegroundRole).value<QBrush>().style() != Qt::NoBrush;
    return failed ? QStringLiteral("读取失败") : QStringLiteral("读取中…");
}

void FirstColumnSelectionDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    // The base class fills the option from the model, so it must run before the text and colour
    // are replaced.
    QStyledItemDelegate::initStyleOption(option, index);
    if (const QString placeholder = Placeholder(index); !placeholder.isEmpty()) {
        option->text = placeholder;
        option->palette.setColor(QPalette::Text, QColor(128, 128, 128));
    }
}

} // namespace qw

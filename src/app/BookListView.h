#pragma once
// The four-column book list of the main window. It keeps each cell's GBK bytes beside the
// shown text, so what the watch reads back is exactly what it wrote.

#include "report/Notifier.h"
#include "watch/BookTable.h"

#include <QTreeWidget>

#include <set>

namespace qw {

class BookListView : public QTreeWidget, public BookTable, public Notifier
{
    Q_OBJECT
public:
    explicit BookListView(QWidget* parent = nullptr);
    ~BookListView() override;

    void DeleteAllRows() override;
    int AppendRow() override;
    void SetCellText(int row, int column, TextView text) override;
    Text CellText(int row, int column) const override;
    int RowCount() const override;
    /// Moves with the rows and the cells' bytes, not with their tooltips or colours.
    std::optional<std::uint64_t> Revision() const override { return m_revision; }
    /// Greys the row's cells and puts the note in their tooltip; an empty note undoes it.
    void MarkRowFailed(int row, TextView note) override;
    void MarkRowPaused(int row, bool paused) override;
    void SetRowTip(int row, TextView tip) override;
    /// Whether the row is marked, and its note as shown.
    bool RowMarkedFailed(int row) const;

    /// A book whose change waits for the reader's OK is drawn bold until it is confirmed.
    void ChangeFound(const FoundChapter& change) override;
    void ChangeConfirmed(const FoundChapter& change) override;
    bool RowBold(int row) const;

Q_SIGNALS:
    /// The right mouse button went down anywhere on the rows' area, on a row or not.
    void RightButtonPressed();
    /// The menu key (or Shift+F10) asked for the popup; `where` is a global position by the
    /// current row.
    void MenuKeyPressed(QPoint where);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPoint MenuPosition() const;
    /// The last column gives up what the rows' area lacks (the vertical scrollbar's width),
    /// so the list never needs a horizontal scrollbar.
    void FitLastColumn();

    void ShowUnconfirmed(int row);

    std::uint64_t m_revision = 0;
    std::set<Text> m_unconfirmed; ///< titles (GBK)
};

} // namespace qw

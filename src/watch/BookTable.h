#pragma once
// The book list as the watch sees it: rows of four GBK cells (number, title, newest
// chapter, update time). The list on screen is the only place the fetched chapters are
// kept, so the watch reads them back from here on every tick.

#include "text/Text.h"

#include <cstdint>
#include <optional>

namespace qw {

class BookTable
{
public:
    enum Column { NumberColumn = 0, TitleColumn = 1, ChapterColumn = 2, TimeColumn = 3 };

    virtual ~BookTable() = default;
    virtual void DeleteAllRows() = 0;
    /// Adds an empty row after the last one; returns its 0-based index.
    virtual int AppendRow() = 0;
    virtual void SetCellText(int row, int column, TextView text) = 0;
    /// The cell's full text, byte for byte as it was set; "" for an empty or missing cell.
    virtual Text CellText(int row, int column) const = 0;
    virtual int RowCount() const = 0;
    /// A number that changes whenever a row or a cell may have changed (any other change
    /// may move it too); nullopt when the list does not count, and every reader must look.
    virtual std::optional<std::uint64_t> Revision() const { return std::nullopt; }
    /// Marks a row whose latest check failed, with `note` (GBK) saying why and when the
    /// last good check was; an empty note marks it good again. A list may ignore it.
    virtual void MarkRowFailed(int row, TextView note)
    {
        (void)row;
        (void)note;
    }
    /// Whether the row's book is paused (read only when the reader asks): a list may draw an
    /// empty chapter cell as such. A list may ignore it.
    virtual void MarkRowPaused(int row, bool paused)
    {
        (void)row;
        (void)paused;
    }
    /// A note (GBK) on a row whose latest check went well, such as what read its page; shown
    /// as its tooltip, without marking it. A list may ignore it.
    virtual void SetRowTip(int row, TextView tip)
    {
        (void)row;
        (void)tip;
    }
};

} // namespace qw

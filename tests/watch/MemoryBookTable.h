#pragma once
// A book list in memory, for tests of the code that fills and reads it.

#include "watch/BookTable.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace qw::test {

class MemoryBookTable final : public BookTable
{
public:
    std::vector<std::array<Text, 4>> rows;
    std::vector<Text> notes; ///< of MarkRowFailed, one per row
    std::vector<Text> tips;  ///< of SetRowTip, one per row
    int marksSet = 0;        ///< calls of MarkRowFailed: one each time a row's state is shown
    /// Counts its changes as the window's list does; rows changed through `rows` then go unseen.
    bool countsRevisions = false;
    std::uint64_t revision = 0;
    mutable int cellReads = 0;

    void DeleteAllRows() override
    {
        ++revision;
        rows.clear();
        notes.clear();
        tips.clear();
    }
    int AppendRow() override
    {
        ++revision;
        rows.emplace_back();
        notes.emplace_back();
        tips.emplace_back();
        return static_cast<int>(rows.size()) - 1;
    }
    void MarkRowFailed(int row, TextView note) override
    {
        ++marksSet;
        if (row >= 0 && row < RowCount())
            notes[static_cast<std::size_t>(row)] = Text(note);
    }
    void SetRowTip(int row, TextView tip) override
    {
        if (row >= 0 && row < RowCount())
            tips[static_cast<std::size_t>(row)] = Text(tip);
    }
    void SetCellText(int row, int column, TextView text) override
    {
        ++revision;
        if (row >= 0 && row < RowCount() && column >= 0 && column < 4)
            rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = Text(text);
    }
    Text CellText(int row, int column) const override
    {
        ++cellReads;
        if (row < 0 || row >= RowCount() || column < 0 || column >= 4)
            return {};
        return rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    }
    int RowCount() const override { return static_cast<int>(rows.size()); }
    std::optional<std::uint64_t> Revision() const override
    {
        return countsRevisions ? std::optional(revision) : std::nullopt;
    }
};

} // namespace qw::test

#pragma once
// Keeps what the watch finds beyond the box: each new chapter goes into the history and the
// feed in the data folder and to the reader's command, and the reader's OK is written into
// the history. A change found again after a restart, still unconfirmed, is recorded once.
// Runs on the window's thread; the command's program runs on a thread of its own.

#include "report/Notifier.h"
#include "report/UpdateCommand.h"
#include "storage/FileSystem.h"

#include <QDateTime>

#include <functional>

namespace qw {

class UpdateRecord : public Notifier
{
public:
    /// The time now, with its offset from UTC.
    using Clock = std::function<QDateTime()>;
    static QDateTime LocalNow();

    /// `command` (null: none) runs the program the setting "提醒命令" names, read afresh for
    /// every chapter.
    explicit UpdateRecord(UpdateCommand* command, FileSystem& files = LocalFiles(), Clock now = &LocalNow);

    void ChangeFound(const FoundChapter& change) override;
    void ChangeConfirmed(const FoundChapter& change) override;

    /// Called after the history file changed.
    void SetHistoryChanged(std::function<void()> changed) { m_historyChanged = std::move(changed); }

private:
    UpdateCommand* m_command;
    FileSystem& m_files;
    Clock m_now;
    std::function<void()> m_historyChanged;
};

} // namespace qw

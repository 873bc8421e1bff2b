/*
 * Carries out what follows when a new chapter is found or confirmed. A found chapter goes into the
 * history, the feed is rebuilt from the new entries while the history's lock is held, and then the
 * reader's command is queued and the change listener told. A chapter that is already waiting for
 * confirmation stops after the history step.
 */
#include "report/UpdateRecord.h"

#include "report/AtomFeed.h"
#include "report/SiteTime.h"
#include "report/UpdateHistory.h"
#include "storage/NativePath.h"
#include "storage/StoreLog.h"
#include "text/HttpAddress.h"
#include "text/QtText.h"

namespace qw {

// A fixed offset makes the ISO text of the history carry it; a plain local time would be written
// without one.
QDateTime UpdateRecord::LocalNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc());
}

UpdateRecord::UpdateRecord(UpdateCommand* command, FileSystem& files, Clock now)
    : m_command(command), m_files(files), m_now(std::move(now))
{
}

void UpdateRecord::ChangeFound(const FoundChapter& found)
{
    // The history and the feed may be read by others, and a command's arguments by every
    // local user: a password in the book's address reaches none of them.
    FoundChapter change = found;
    change.address = WithoutUserInfo(found.address);
    // Read once, so the entry, its reckoned site time and the feed share the same moment.
    const QDateTime now = m_now();
    UpdateHistory history(NativePath(HistoryFile()), m_files);
    const UpdateHistory::Added added =
        history.Add({now,
                     ToQString(change.title),
                     ToQString(change.chapter),
                     AbsoluteSiteTime(ToQString(change.time), now), // the row keeps the site's own
                     ToQString(change.address),
                     {}},
                    [&](const std::vector<HistoryEntry>& entries) {
                        const std::string feed = AtomFeedText(entries, now);
                        if (feed.empty() || !m_files.ReplaceFile(NativePath(FeedFile()), feed))
                            qCWarning(lcStore) << "the feed could not be written";
                    });
    if (!added.isNew)
        return;
    // Depends on isNew, not on `written`: the command runs even if the history could not be saved.
    // It gets the site's own time text, such as "12分钟前", not the reckoned one.
    if (m_command) {
        if (std::string program = UpdateCommandProgram(); !program.empty())
            m_command->Run(CommandForChange(std::move(program), change));
    }
    if (m_historyChanged)
        m_historyChanged();
}

void UpdateRecord::ChangeConfirmed(const FoundChapter& change)
{
    UpdateHistory history(NativePath(HistoryFile()), m_files);
    // Confirm stands first so that the time is stored even when no listener is set.
    if (history.Confirm(ToQString(change.title), ToQString(change.chapter), m_now()) && m_historyChanged)
        m_historyChanged();
}

} // namespace qw

/*
 * Records a found change in the history, rewrites the feed from the resulting list, then runs the
 * user's command and tells the listener. A change already waiting for confirmation stops after the
 * history step.
 */
#include "watch/UpdateRecord.h"

#include "storage/NativePath.h"
#include "storage/StoreLog.h"
#include "text/CodePage.h"
#include "watch/AtomFeed.h"
#include "watch/UpdateHistory.h"
#include "watch/WatchSettings.h"

namespace qw {
namespace {

QString Utf16Of(TextView gbk)
{
    return QString::fromStdString(AnsiToUtf8(gbk));
}

} // namespace

QDateTime UpdateRecord::LocalNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    // A fixed offset makes the ISO text carry it, as in 2024-05-01T20:00:00+08:00; plain local
    // time would be written without one.
    return now.toOffsetFromUtc(now.offsetFromUtc());
}

UpdateRecord::UpdateRecord(UpdateCommand* command, FileSystem& files, Clock now)
    : m_command(command), m_files(files), m_now(std::move(now))
{
}

void UpdateRecord::ChangeFound(const FoundChapter& change)
{
    const QDateTime now = m_now();
    UpdateHistory history(NativePath(HistoryFile()), m_files);
    const UpdateHistory::Added added = history.Add(
        {now, Utf16Of(change.title), Utf16Of(change.chapter), Utf16Of(change.time), Utf16Of(change.address), {}},
        [&](const std::vector<HistoryEntry>& entries) {
            // Replaced inside the callback, under the history's lock, so two copies do not write
            // their feeds in the wrong order.
            if (!m_files.ReplaceFile(NativePath(FeedFile()), AtomFeedText(entries, now)))
                qCWarning(lcStore) << "the feed could not be written";
        });
    if (!added.isNew)
        return;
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
    // The listener hears of it only when an entry was marked and saved.
    if (history.Confirm(Utf16Of(change.title), Utf16Of(change.chapter), m_now()) && m_historyChanged)
        m_historyChanged();
}

} // namespace qw

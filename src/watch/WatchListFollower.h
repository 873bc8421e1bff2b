#pragma once
// Watches the watch list's file and says when the reader changed it: written in place, or
// replaced by a rename, as editors save. A change is read once the file has been quiet for a
// moment, so an editor that writes in several steps is read once, when it is done.

#include "storage/FileSystem.h"
#include "watch/WatchList.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace qw {

class WatchListFollower
{
public:
    using Changed = std::function<void(std::vector<WatchedBook> lines)>;

    /// `changed` gets the list's lines after each change that could be read; `files` must
    /// outlive the follower.
    WatchListFollower(FileSystem& files, Changed changed);
    WatchListFollower(const WatchListFollower&) = delete;
    WatchListFollower& operator=(const WatchListFollower&) = delete;

    /// Starts watching the list's file and its folder.
    void Start();
    /// Stops for good; a change already noticed is not read.
    void Stop();

private:
    void Reload();

    FileSystem& m_files;
    Changed m_changed;
    bool m_stopped = false;
    QObject m_context;
    QTimer m_settle;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    QString m_file;
};

} // namespace qw

#include "watch/WatchListFollower.h"

#include "storage/NativePath.h"
#include "storage/ProgramPaths.h"

#include <utility>

namespace qw {
namespace {

// Waits of a few hundred milliseconds let an editor finish writing before the list is read.
constexpr int kSettleMs = 200;

} // namespace

WatchListFollower::WatchListFollower(FileSystem& files, Changed changed) : m_files(files), m_changed(std::move(changed))
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    QObject::connect(&m_settle, &QTimer::timeout, &m_context, [this] { Reload(); });
}

void WatchListFollower::Start()
{
    const Text folder = DataFolder();
    m_file = QString::fromStdString(NativePath(WatchListFile()));
    m_watcher = std::make_unique<QFileSystemWatcher>();
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, &m_context, [this] { m_settle.start(); });
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, &m_context, [this] { m_settle.start(); });
    m_watcher->addPath(QString::fromStdString(NativePath(folder.substr(0, folder.size() - 1))));
    m_watcher->addPath(m_file);
}

void WatchListFollower::Stop()
{
    m_stopped = true;
    m_settle.stop();
}

void WatchListFollower::Reload()
{
    if (m_stopped || !m_watcher)
        return;
    // A file replaced by a rename is a new file: watch the one that is there now.
    m_watcher->removePath(m_file);
    m_watcher->addPath(m_file);
    if (auto lines = ReReadWatchList(m_files))
        m_changed(std::move(*lines));
}

} // namespace qw

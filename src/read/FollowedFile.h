#pragma once
// A file of the reader's that the workers read as it is now: looked at (its stamp) before each
// use and read again only when it changed, on the worker that needs it, never on the window's
// thread. An edit counts from the next page read.

#include "storage/FileSystem.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qw {

template <typename T> class FollowedFile
{
public:
    using Load = std::function<T(FileSystem&, const std::string&)>;

    /// `files` must be safe to use from the workers (the local file system is).
    FollowedFile(FileSystem& files, std::string nativePath, Load load)
        : m_files(files), m_path(std::move(nativePath)), m_load(std::move(load)), m_value(std::make_shared<T>())
    {
    }

    /// What the file holds now. Safe from any thread.
    std::shared_ptr<const T> Current()
    {
        std::lock_guard lock(m_mutex);
        std::optional<FileSystem::Stamp> stamp = m_files.StampOf(m_path);
        if (m_loaded && stamp == m_stamp)
            return m_value;
        // The stamp is the one taken before the read: an edit saved while the file was read
        // leaves another stamp, and is read at once, or by the next page should it go on.
        for (int read = 0; read < 3; ++read) {
            m_value = std::make_shared<T>(m_load(m_files, m_path));
            const std::optional<FileSystem::Stamp> after = m_files.StampOf(m_path);
            // A file the load wrote itself (an example for a missing one) is no change.
            m_stamp = stamp ? stamp : after;
            if (after == m_stamp)
                break;
            stamp = after;
        }
        m_loaded = true;
        return m_value;
    }

private:
    FileSystem& m_files;
    const std::string m_path;
    const Load m_load;
    std::mutex m_mutex;
    bool m_loaded = false;
    std::optional<FileSystem::Stamp> m_stamp;
    std::shared_ptr<const T> m_value;
};

} // namespace qw

#include "storage/LocalFileSystem.h"

#include "storage/FileDescriptor.h"
#include "storage/NativePath.h"
#include "storage/StoreLog.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qw {
namespace {

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// flock on the folder itself: nothing extra is left lying next to the user's files.
class FolderLock final : public FileSystem::Lock
{
public:
    explicit FolderLock(FileDescriptor fd) : m_fd(std::move(fd)) {}
    ~FolderLock() override { ::flock(m_fd.get(), LOCK_UN); }

private:
    FileDescriptor m_fd;
};

} // namespace

FileSystem& LocalFiles()
{
    static LocalFileSystem files;
    return files;
}

bool LocalFileSystem::CreateDirectory(const std::string& path)
{
    return ::mkdir(path.c_str(), 0777) == 0;
}

bool LocalFileSystem::IsDirectory(const std::string& path) const
{
    struct stat info = {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool LocalFileSystem::IsFile(const std::string& path) const
{
    struct stat info = {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<FileSystem::Stamp> LocalFileSystem::StampOf(const std::string& path) const
{
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return Stamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec,
                 info.st_ctim.tv_sec * 1'000'000'000LL + info.st_ctim.tv_nsec};
}

namespace {

/// Reads from where the descriptor stands to the end of the file.
FileSystem::ReadResult ReadRest(const FileDescriptor& fd)
{
    FileSystem::ReadResult result;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result.bytes.clear();
            return result;
        }
        if (got == 0)
            break;
        result.bytes.append(chunk, static_cast<std::size_t>(got));
    }
    result.status = FileSystem::ReadResult::Status::Ok;
    return result;
}

FileDescriptor OpenToRead(const std::string& path, FileSystem::ReadResult& failure)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        failure.status =
            errno == ENOENT ? FileSystem::ReadResult::Status::Missing : FileSystem::ReadResult::Status::Failed;
    return fd;
}

} // namespace

FileSystem::ReadResult LocalFileSystem::ReadFile(const std::string& path) const
{
    ReadResult failure;
    const FileDescriptor fd = OpenToRead(path, failure);
    return fd.valid() ? ReadRest(fd) : failure;
}

FileSystem::ReadResult LocalFileSystem::ReadFileTail(const std::string& path, std::size_t maxBytes) const
{
    ReadResult failure;
    const FileDescriptor fd = OpenToRead(path, failure);
    if (!fd.valid())
        return failure;
    struct stat info
    {
    };
    if (::fstat(fd.get(), &info) != 0)
        return failure;
    // One byte before the tail says whether the tail begins a line.
    const auto size = static_cast<unsigned long long>(info.st_size);
    if (size > maxBytes && ::lseek(fd.get(), static_cast<off_t>(size - maxBytes - 1), SEEK_SET) < 0)
        return failure;
    return KeepTail(ReadRest(fd), maxBytes);
}

namespace {

// A copy of the program killed between writing its temporary file and renaming it leaves
// the file behind. Those of processes that no longer run are removed before the next
// replace, so kills do not fill the folder with old copies of the file.
void RemoveStaleTemporaries(const std::string& path)
{
    const std::string prefix = path.substr(path.find_last_of('/') + 1) + ".tmp-";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(NativeParentFolder(path), error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix))
            continue;
        const std::string_view rest = std::string_view(name).substr(prefix.size());
        pid_t pid = 0;
        const auto [end, parsed] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        if (parsed != std::errc() || end == rest.data() || *end != '-' || pid <= 0)
            continue;
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            ::unlink(entry.path().c_str());
    }
}

// Where a replace must write: a symbolic link is followed to the file it names (which may
// not exist yet), so the rename replaces the reader's file and the link stays. A loop of
// links, or one too deep, is written over as the path itself.
std::string ReplacedFile(const std::string& path)
{
    std::filesystem::path target(path);
    for (int depth = 0; depth < 40; ++depth) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(target, error)))
            return target.string();
        const std::filesystem::path next = std::filesystem::read_symlink(target, error);
        if (error)
            return path;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return path;
}

} // namespace

bool LocalFileSystem::ReplaceFile(const std::string& linkOrFile, std::string_view bytes)
{
    const std::string path = ReplacedFile(linkOrFile);
    RemoveStaleTemporaries(path);
    static std::atomic<unsigned> counter{0};
    const std::string temporary =
        path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        qCWarning(lcStore) << "cannot write" << path.c_str() << ":" << std::strerror(errno);
        return false;
    }
    // Keep the permissions a user gave the file.
    struct stat existing = {};
    if (::stat(path.c_str(), &existing) == 0)
        ::fchmod(fd.get(), existing.st_mode & 07777);
    const bool written = WriteAll(fd.get(), bytes) && ::fsync(fd.get()) == 0 && fd.Close();
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        qCWarning(lcStore) << "cannot write" << path.c_str() << ":" << std::strerror(error);
        return false;
    }
    // Make the rename itself durable.
    FileDescriptor folder(::open(NativeParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid())
        ::fsync(folder.get());
    return true;
}

std::unique_ptr<FileSystem::Lock> LocalFileSystem::LockFolder(const std::string& folder)
{
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return nullptr;
    int rc;
    do {
        rc = ::flock(fd.get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return nullptr;
    return std::make_unique<FolderLock>(std::move(fd));
}

} // namespace qw

#pragma once
// The file operations the program needs, behind an interface so that tests can put a
// fake in place of the disk and show what happens when a write or a read fails. Paths
// here are native (UTF-8, slashes); NativePath makes them.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qw {

class FileSystem
{
public:
    struct ReadResult
    {
        enum class Status { Ok, Missing, Failed };
        Status status = Status::Failed;
        std::string bytes;
    };

    /// What identifies one state of a file: a replaced or changed file gets another stamp.
    struct Stamp
    {
        unsigned long long device = 0;
        unsigned long long inode = 0;
        long long size = 0;
        long long modifiedNs = 0;
        long long changedNs = 0;
        bool operator==(const Stamp&) const = default;
    };

    /// Held while a caller reads, changes and replaces a file, so that a second running
    /// copy of the program cannot interleave its own change and lose one of the two.
    class Lock
    {
    public:
        virtual ~Lock() = default;
    };

    virtual ~FileSystem() = default;

    /// Creates one folder; the parent must exist. False when it was not created.
    virtual bool CreateDirectory(const std::string& path) = 0;
    virtual bool IsDirectory(const std::string& path) const = 0;
    virtual bool IsFile(const std::string& path) const = 0;
    /// Absent when the file does not exist or cannot be looked at. Lets readers keep what
    /// they parsed for as long as the file stays the same.
    virtual std::optional<Stamp> StampOf(const std::string& path) const = 0;
    /// Missing tells an absent file from one that exists but cannot be read.
    virtual ReadResult ReadFile(const std::string& path) const = 0;
    /// The file's last `maxBytes` at most, from the first line that begins within them (all of
    /// a file no longer than that), so that a file grown past all use is never read whole.
    virtual ReadResult ReadFileTail(const std::string& path, std::size_t maxBytes) const
    {
        ReadResult result = ReadFile(path);
        return KeepTail(std::move(result), maxBytes);
    }
    /// Replaces the whole file: readers see the old content or the new, never a mix, also
    /// after a crash. The file keeps its permissions; a symbolic link keeps pointing at the
    /// file, which is what is replaced.
    virtual bool ReplaceFile(const std::string& path, std::string_view bytes) = 0;
    /// Blocks until no other process holds the lock of `folder`; null when it cannot be taken.
    virtual std::unique_ptr<Lock> LockFolder(const std::string& folder) = 0;

protected:
    /// The whole lines among the last `maxBytes` of `read`.
    static ReadResult KeepTail(ReadResult read, std::size_t maxBytes)
    {
        if (read.bytes.size() <= maxBytes)
            return read;
        const std::size_t from = read.bytes.size() - maxBytes;
        std::size_t lineStart = from;
        if (read.bytes[from - 1] != '\n') {
            const std::size_t lineEnd = read.bytes.find('\n', from);
            lineStart = lineEnd == std::string::npos ? read.bytes.size() : lineEnd + 1;
        }
        read.bytes.erase(0, lineStart);
        return read;
    }
};

/// The real disk.
FileSystem& LocalFiles();

} // namespace qw

/*
 * Declares a final implementation of the FileSystem interface whose callers, such as ProfileFile,
 * work through the base type: they hold the object from LockFolder across ReadFile, ReplaceFile
 * and StampOf, so the stamp belongs to the bytes just written.
 */
#pragma once
// The file system of this machine, through POSIX calls.

#include "storage/FileSystem.h"

namespace qw {

class LocalFileSystem final : public FileSystem
{
public:
    bool CreateDirectory(const std::string& path) override;
    bool IsDirectory(const std::string& path) const override;
    bool IsFile(const std::string& path) const override;
    std::optional<Stamp> StampOf(const std::string& path) const override;
    ReadResult ReadFile(const std::string& path) const override;
    ReadResult ReadFileTail(const std::string& path, std::size_t maxBytes) const override;
    bool ReplaceFile(const std::string& path, std::string_view bytes) override;
    std::unique_ptr<Lock> LockFolder(const std::string& folder) override;
};

} // namespace qw

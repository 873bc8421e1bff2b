#pragma once
// A file system that hands every call on to another one. A test derives from it and
// overrides only the calls it wants to watch or break.

#include "storage/FileSystem.h"

namespace qw::test {

class ForwardingFileSystem : public FileSystem
{
public:
    explicit ForwardingFileSystem(FileSystem& target) : m_target(target) {}

    bool CreateDirectory(const std::string& path) override { return m_target.CreateDirectory(path); }
    bool IsDirectory(const std::string& path) const override { return m_target.IsDirectory(path); }
    bool IsFile(const std::string& path) const override { return m_target.IsFile(path); }
    std::optional<Stamp> StampOf(const std::string& path) const override { return m_target.StampOf(path); }
    ReadResult ReadFile(const std::string& path) const override { return m_target.ReadFile(path); }
    bool ReplaceFile(const std::string& path, std::string_view bytes) override
    {
        return m_target.ReplaceFile(path, bytes);
    }
    std::unique_ptr<Lock> LockFolder(const std::string& folder) override { return m_target.LockFolder(folder); }

    FileSystem& Target() const { return m_target; }

private:
    FileSystem& m_target;
};

} // namespace qw::test

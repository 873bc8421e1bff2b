/*
 * Holds files and folders in public containers, so a test can seed them, set a failure flag, run
 * the code under test and then inspect what is left. Paths are compared as exact strings: "C:/a/b"
 * and "C:/a/b/" are two folders. Files and folders are not linked, so a file can be stored without
 * its parent folder.
 */
#pragma once
// A file system in memory that records what is asked of it and can be told to fail.

#include "storage/FileSystem.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qw::test {

class FakeFileSystem final : public FileSystem
{
public:
    // Keeps each request in call order, repeats included, while the set below keeps one of each.
    std::vector<std::string> createdDirectories;
    std::set<std::string> directories;
    std::map<std::string, std::string> files;
    // Affects ReadFile alone; IsFile and StampOf still answer from the stored files.
    bool failReads = false;
    bool failReplace = false;

    bool CreateDirectory(const std::string& path) override
    {
        createdDirectories.push_back(path);
        // False when the folder was already there, although the request has been recorded.
        return directories.insert(path).second;
    }
    bool IsDirectory(const std::string& path) const override { return directories.count(path) > 0; }
    bool IsFile(const std::string& path) const override { return files.count(path) > 0; }
    // Writing the same bytes again gives the same stamp, so it does not look like a change.
    std::optional<Stamp> StampOf(const std::string& path) const override
    {
        const auto it = files.find(path);
        if (it == files.end())
            return std::nullopt;
        // Content-derived, so any change of the bytes gives another stamp.
        return Stamp{0, std::hash<std::string>{}(it->second), static_cast<long long>(it->second.size()), 0, 0};
    }
    ReadResult ReadFile(const std::string& path) const override
    {
        // Checked before the lookup, so even an absent path gives Failed, not Missing.
        if (failReads)
            return {ReadResult::Status::Failed, {}};
        const auto it = files.find(path);
        if (it == files.end())
            return {ReadResult::Status::Missing, {}};
        return {ReadResult::Status::Ok, it->second};
    }
    bool ReplaceFile(const std::string& path, std::string_view bytes) override
    {
        // Returns before touching the map, so the old bytes stay.
        if (failReplace)
            return false;
        files[path] = std::string(bytes);
        return true;
    }
    // The folder is ignored and each call gets its own lock, so two callers do not wait for each
    // other.
    std::unique_ptr<Lock> LockFolder(const std::string&) override { return std::make_unique<Lock>(); }
};

} // namespace qw::test

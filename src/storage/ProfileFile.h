#pragma once
// A profile (INI) file of sections and "key=value" lines in GBK, read and written one
// entry at a time with the Windows lookup rules. Every key and value reads back exactly
// as it was written. A write replaces the whole file at once under a folder lock, so
// neither a crash nor a second running copy of the program can lose an entry.

#include "storage/FileSystem.h"
#include "text/Text.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qw {

struct ProfileEntry
{
    Text key;
    Text value;
};

/// One section of a profile text, as ProfileFile reads it: the first of repeated sections
/// and the first of repeated keys count; names are kept as written, values decoded.
struct ProfileSection
{
    Text name;
    std::vector<ProfileEntry> entries;
    /// The value of `key` under the lookup rules (ASCII letter case ignored); absent if missing.
    std::optional<Text> Value(TextView key) const;
};

/// The sections of a profile text in the order they stand.
std::vector<ProfileSection> ParseProfileSections(TextView content);

class ProfileFile
{
public:
    /// `path` is a native path.
    explicit ProfileFile(std::string path, FileSystem& files = LocalFiles());

    const std::string& Path() const { return m_path; }

    /// Absent when the file, the section or the key is missing, or the file cannot be read.
    /// Always reflects the file as it is on disk; it is parsed again only when it changed.
    std::optional<Text> Read(TextView section, TextView key) const;

    /// Brings the parsed form up to date with the file on disk, and then reads from it
    /// without looking at the disk again: for a run of reads that belong together (one tick
    /// over every book), so the file is checked once rather than once per read. Writes
    /// through this object keep the parsed form current.
    void Refresh() const;
    /// The stamp of the file as last read; nullopt when it was missing or unreadable.
    std::optional<FileSystem::Stamp> ReadStamp() const;
    std::optional<Text> ReadRefreshed(TextView section, TextView key) const;

    /// Sets the key's value, creating the file, section or key as needed; lines it does
    /// not touch stay as they were. False when the file was not changed.
    bool Write(TextView section, TextView key, TextView value);

    /// Writes several keys of one section in one replace of the file, as Write would one
    /// after another. False, with the file unchanged, when it cannot be written.
    bool WriteEntries(TextView section, std::span<const ProfileEntry> entries);

    /// The file as parsed at one state of it.
    struct Snapshot;

private:
    std::string m_path;
    FileSystem& m_files;
    mutable std::shared_ptr<const Snapshot> m_snapshot; // the file as last parsed
};

} // namespace qw

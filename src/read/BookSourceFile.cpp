/*
 * Loads the reader's book sources and merges imported ones into the same file. Loading answers
 * trouble with an empty set and a log line at most, while importing reports it in the result's
 * error. An import from a file only reads the bytes and hands them to the text import, which does
 * the merging and writing.
 */
#include "read/BookSourceFile.h"

#include "http/FetchLog.h"
#include "storage/NativePath.h"
#include "storage/ProgramPaths.h"
#include "text/CodePage.h"

#include <optional>

namespace qw {

Text BookSourcesFile()
{
    return DataFolder() + Utf8ToAnsi("书源.json");
}

BookSources LoadBookSourcesFrom(FileSystem& files, const std::string& path)
{
    // Exactly kMaxBookSourcesBytes still passes; one byte more is logged and refused.
    const auto tooLarge = [&](long long size) {
        if (size <= kMaxBookSourcesBytes)
            return false;
        qCWarning(lcFetch).noquote() << "book sources: the file is" << size << "bytes, over the" << kMaxBookSourcesBytes
                                     << "read; no source applies until it is smaller";
        return true;
    };
    // The size is taken from the stamp first, so an oversized file is not loaded into memory; the
    // bytes are measured again after reading because the file may have grown in between.
    if (const auto stamp = files.StampOf(path); !stamp || tooLarge(stamp->size))
        return {};
    const FileSystem::ReadResult file = files.ReadFile(path);
    if (file.status != FileSystem::ReadResult::Status::Ok || tooLarge(static_cast<long long>(file.bytes.size())))
        return {};
    std::string error;
    BookSources sources = BookSources::Parse(std::string_view(file.bytes.data(), file.bytes.size()), &error);
    if (!error.empty())
        qCWarning(lcFetch).noquote() << "book sources: the file is not read:" << QString::fromStdString(error);
    return sources;
}

SourceImport ImportBookSources(FileSystem& files, const std::string& nativeFile)
{
    SourceImport result;
    // A file without a stamp is not refused here; the read below reports it.
    if (const auto stamp = files.StampOf(nativeFile); stamp && stamp->size > kMaxBookSourcesBytes) {
        result.error = "文件超过 16 MiB";
        return result;
    }
    const FileSystem::ReadResult imported = files.ReadFile(nativeFile);
    if (imported.status != FileSystem::ReadResult::Status::Ok) {
        result.error = "无法读取文件";
        return result;
    }
    return ImportBookSourcesText(files, imported.bytes);
}

SourceImport ImportBookSourcesText(FileSystem& files, std::string_view imported)
{
    SourceImport result;
    const std::string target = NativePath(BookSourcesFile());
    // Read, merged and replaced under the data folder's lock, as the watch list is: a second
    // copy importing at the same moment cannot lose this import.
    const auto lock = files.LockFolder(NativeParentFolder(target));
    if (!lock) {
        result.error = "无法写入书源.json";
        return result;
    }
    // Stamped only once the lock is held, so that the size belongs to the file that is merged.
    const auto stamp = files.StampOf(target);
    if (static_cast<long long>(imported.size()) > kMaxBookSourcesBytes ||
        (stamp && stamp->size > kMaxBookSourcesBytes)) {
        result.error = "文件超过 16 MiB";
        return result;
    }
    // Missing is accepted, since a first import has nothing to merge with. Another read failure
    // stops here, because going on would replace sources that could not be read.
    const FileSystem::ReadResult existing = files.ReadFile(target);
    if (existing.status != FileSystem::ReadResult::Status::Ok &&
        existing.status != FileSystem::ReadResult::Status::Missing) {
        result.error = "无法读取书源.json";
        return result;
    }
    result = MergeBookSources(std::string_view(existing.bytes.data(), existing.bytes.size()), imported);
    // When the write fails the whole result is reset, so the caller does not get a merge that
    // never reached the disk.
    if (result.error.empty() && !files.ReplaceFile(target, result.merged)) {
        result = {};
        result.error = "无法写入书源.json";
    }
    return result;
}

} // namespace qw

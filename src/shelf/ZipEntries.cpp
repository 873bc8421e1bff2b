/*
 * Opens an archive read-only, notes its entry names and inflates just the wanted entries into
 * memory. ReadZipEntries locates each wanted name and passes its index to ReadEntry, which checks
 * the recorded sizes before inflating and counts the bytes again while reading. An archive that
 * does not open or holds too many entries ends the work with an error, while a refused entry is
 * noted and the others are still read. The libzip handles sit in unique_ptrs, so every early
 * return closes them.
 */
#include "shelf/ZipEntries.h"

#include "shelf/ShelfLog.h"

#include <zip.h>

#include <memory>
#include <string>
#include <string_view>

namespace qw {
namespace {

struct ArchiveClose
{
    // Discarded rather than closed, because nothing is to be written back and zip_discard has no
    // failure to handle.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryClose
{
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, ArchiveClose>;
using Entry = std::unique_ptr<zip_file_t, EntryClose>;

constexpr std::size_t kChunk = 64 * 1024;

// One entry, or why not. The sizes in the archive are the archive's word: the read itself
// stops at them too, so a header that lies gains nothing.
bool ReadEntry(zip_t* archive, zip_int64_t index, std::string& bytes, std::string& why)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    // libzip fills in only what it knows, so both sizes must be marked valid before the bounds
    // below can rest on them.
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
        !(stat.valid & ZIP_STAT_COMP_SIZE)) {
        why = "无法读取";
        return false;
    }
    // Clamped to 2^62, since a larger unsigned size could turn negative as a long long and slip
    // under the bounds.
    const auto size = static_cast<long long>(std::min<zip_uint64_t>(stat.size, 1ull << 62));
    const auto packed = static_cast<long long>(std::min<zip_uint64_t>(stat.comp_size, 1ull << 62));
    if (size > kMaxZipEntryBytes) {
        why = "解压后超过 64 MiB";
        return false;
    }
    if (size > kMaxZipRatio * std::max(packed, 1ll)) {
        why = "压缩比超过 100 倍";
        return false;
    }
    if (size == 0) {
        bytes.clear();
        return true;
    }
    Entry entry(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
    if (!entry) {
        why = "无法读取（" + std::string(zip_strerror(archive)) + "）";
        return false;
    }
    bytes.clear();
    bytes.reserve(static_cast<std::size_t>(size));
    char chunk[kChunk];
    for (;;) {
        const zip_int64_t got = zip_fread(entry.get(), chunk, sizeof chunk);
        if (got < 0) {
            why = "已损坏（" + std::string(zip_file_strerror(entry.get())) + "）";
            return false;
        }
        if (got == 0)
            break;
        // Tested before the append, so bytes never grows past the recorded size.
        if (static_cast<long long>(bytes.size()) + got > size) {
            why = "实际大小与记录不符";
            return false;
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
}

} // namespace

bool LooksLikeZip(std::string_view bytes)
{
    // The second signature is the end record, with which an archive of no entries begins.
    return bytes.starts_with(std::string_view("PK\x03\x04", 4)) || bytes.starts_with(std::string_view("PK\x05\x06", 4));
}

ZipEntries ReadZipEntries(const std::string& nativePath, const std::vector<std::string>& wanted)
{
    ZipEntries result;
    int error = 0;
    Archive archive(zip_open(nativePath.c_str(), ZIP_RDONLY, &error));
    if (!archive) {
        zip_error_t reason;
        zip_error_init_with_code(&reason, error);
        result.error = std::string("不是可读的 zip 文件（") + zip_error_strerror(&reason) + "）";
        zip_error_fini(&reason);
        qCInfo(lcShelf).noquote() << "the archive is not read:" << QString::fromStdString(result.error);
        return result;
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count > kMaxZipEntries) {
        result.error = "zip 里的文件超过 " + std::to_string(kMaxZipEntries) + " 个";
        return result;
    }
    for (zip_int64_t i = 0; i < count; ++i) {
        if (const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW))
            result.names.emplace_back(name);
    }
    for (const std::string& name : wanted) {
        // By its whole stored name: an entry in a folder, or named with "..", is never it.
        const zip_int64_t index = zip_name_locate(archive.get(), name.c_str(), ZIP_FL_ENC_RAW);
        // An absent entry goes into neither found nor refused, which tells it apart from one that
        // is there but could not be read.
        if (index < 0)
            continue;
        std::string bytes;
        std::string why;
        if (ReadEntry(archive.get(), index, bytes, why)) {
            result.found.emplace(name, std::move(bytes));
        } else {
            qCInfo(lcShelf).noquote() << "the archive's" << QString::fromStdString(name)
                                      << "is not read:" << QString::fromStdString(why);
            result.refused.emplace(name, why);
        }
    }
    return result;
}

} // namespace qw

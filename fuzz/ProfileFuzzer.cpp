// The profile (INI) reader over any file: lookups never fail hard, and a written entry
// reads back exactly while the entries it did not touch keep their values.
#include "FakeFileSystem.h"
#include "FuzzInput.h"
#include "storage/ProfileFile.h"
#include "storage/ProfileText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace qw;
    using namespace qw::fuzz;
    const auto pieces = Pieces(data, size, 5);
    const Text& file = pieces[0];
    const Text& section = pieces[1];
    const Text& key = pieces[2];
    const Text& value = pieces[3];
    const Text& otherKey = pieces[4];

    test::FakeFileSystem files;
    files.files["/p.ini"] = file;
    ProfileFile profile("/p.ini", files);
    (void)profile.Read(section, key);
    const std::optional<Text> other = profile.Read(section, otherKey);
    if (!profile.Write(section, key, value))
        return 0;
    const ProfileFile again("/p.ini", files);
    Require(again.Read(section, key) == value);
    if (!SameProfileName(key, otherKey))
        Require(again.Read(section, otherKey) == other);
    return 0;
}

/*
 * Tests a store of keyed values in an INI-style file, from exact round trips to damaged input.
 * Most tests write to a real file in a temporary home and then either read it back, often through
 * a second ProfileFile, or compare the raw bytes. The failure tests use the fake file system,
 * where reading or replacing can be made to fail. The last test lets several processes write to
 * one file at the same time.
 */
#include "storage/ProfileFile.h"

#include "FakeFileSystem.h"
#include "GbkLiteral.h"
#include "TempHome.h"

#include "FileBytes.h"
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace qw {
namespace {

using test::Gbk;

class Profile : public testing::Test
{
protected:
    test::TempHome home;
    // Initialised from home, so it must stay declared after it; members are built in order of
    // declaration.
    std::string path = home.Path() + "/store.ini";

    std::string Content() const { return test::ReadAll(path); }
    // Opening the stream truncates the file, so earlier content is gone.
    void SetContent(const std::string& content) const { std::ofstream(path, std::ios::binary) << content; }
};

TEST_F(Profile, ValuesRoundTripExactly)
{
    // These clash with the file's own syntax: outer blanks, quotes, percent signs and line breaks.
    // The byte \x81 starts a two-byte character that never ends, so it could swallow a closing
    // quote written after it.
    const Text values[] = {
        "plain", "",       " leading",           "trailing ",        "  both  ",  "\t",
        "a=b=c", ";semi",  "[bracket]",          "\"quoted\"",       "\"",        "\"open",
        "100%",  "%0A%25", "line\r\nbreak\n",    Gbk("第一章 开端"), Gbk("乗\\"), "\x81",
        " \x81", "\x81\"", Gbk(" 对比 = 更新 "),
    };
    ProfileFile writer(path);
    for (const Text& value : values) {
        SCOPED_TRACE(testing::PrintToString(value));
        ASSERT_TRUE(writer.Write("s", "k", value));
        // Reading through a new object shows that the value came from the file.
        EXPECT_EQ(ProfileFile(path).Read("s", "k"), value);
    }
}

TEST_F(Profile, KeysRoundTripExactlyAndStayApart)
{
    const Text keys[] = {
        "key", " key", "key ",   "a=b",       ";comment", "[section]", "\"k\"",
        "",    "%3D",  "k\r\nx", Gbk("书名"), Gbk("丄"),  Gbk("乤"), // same lead byte, trail bytes 'A' and 'a'
    };
    // All keys are written before the first is read; if two were taken for the same key, the
    // earlier one would come back with the later one's value.
    ProfileFile profile(path);
    for (const Text& key : keys)
        ASSERT_TRUE(profile.Write("s", key, "value of " + key));
    for (const Text& key : keys) {
        SCOPED_TRACE(testing::PrintToString(key));
        EXPECT_EQ(profile.Read("s", key), "value of " + key);
    }
}

TEST_F(Profile, PlainEntriesStayPlainOnDisk)
{
    ProfileFile profile(path);
    profile.Write(Gbk("对比更新"), Gbk("书名"), Gbk("第十章"));
    profile.Write(Gbk("对比更新"), "x", " padded");
    // Plain text is stored bare, and only the value with a leading blank gets quotes. A new file
    // gets CR LF line ends.
    EXPECT_EQ(Content(), Gbk("[对比更新]\r\n书名=第十章\r\nx=\" padded\"\r\n"));
}

TEST_F(Profile, LookupIgnoresAsciiCaseOnly)
{
    ProfileFile profile(path);
    profile.Write("Vorlix", "SkinNumber", "3");
    EXPECT_EQ(profile.Read("VORLIX", "skinnumber"), "3");
    profile.Write("vorlix", "SKINNUMBER", "4");
    // The section header keeps its first spelling, while the entry line is written anew with the
    // key as last given.
    EXPECT_EQ(Content(), "[Vorlix]\r\nSKINNUMBER=4\r\n") << "replaced, not added";
    EXPECT_EQ(profile.Read("vorlix", Gbk("书名")), std::nullopt);
}

TEST_F(Profile, WritesLeaveOtherLinesAlone)
{
    // The file uses bare LFs, and added lines must follow that. The new key z goes after x=1 and
    // before the blank line, the rewritten y line loses its blanks, and the unknown section c
    // lands at the end.
    SetContent("; notes\n[a]\nx=1\n\n[b]\ny = 2 \n");
    ProfileFile profile(path);
    EXPECT_EQ(profile.Read("b", "y"), "2") << "blanks around a plain value are not part of it";
    ASSERT_TRUE(profile.Write("a", "z", "3"));
    ASSERT_TRUE(profile.Write("b", "y", "5"));
    ASSERT_TRUE(profile.Write("c", "w", "6"));
    EXPECT_EQ(Content(), "; notes\n[a]\nx=1\nz=3\n\n[b]\ny=5\n[c]\nw=6\n");
}

TEST_F(Profile, MissingThingsGiveNothing)
{
    ProfileFile profile(path);
    EXPECT_EQ(profile.Read("s", "k"), std::nullopt) << "no file";
    profile.Write("s", "k", "v");
    EXPECT_EQ(profile.Read("t", "k"), std::nullopt) << "no section";
    EXPECT_EQ(profile.Read("s", "j"), std::nullopt) << "no key";
    EXPECT_EQ(ProfileFile(home.Path() + "/missing/x.ini").Write("s", "k", "v"), false) << "no folder";
}

TEST_F(Profile, CorruptFileNeitherCrashesNorLosesBytes)
{
    // As 7919 is odd, the products run through all 256 byte values before repeating, 16 times in
    // 4096 bytes. The junk thus contains NULs, line breaks, brackets and broken characters.
    std::string junk;
    for (int i = 0; i < 4096; ++i)
        junk += static_cast<char>((i * 7919) % 256);
    // The entry ends the file with no line break, and its value is half a character.
    junk += "\n[s]\nk=\x81";
    SetContent(junk);
    ProfileFile profile(path);
    EXPECT_EQ(profile.Read("s", "k"), "\x81");
    ASSERT_TRUE(profile.Write("s", "other", "v"));
    EXPECT_EQ(Content().substr(0, 4096), junk.substr(0, 4096));
}

TEST_F(Profile, SeveralEntriesInOneWriteReadAsWrittenOneByOne)
{
    const std::string base = "; note\r\n[other]\r\nx=1\r\n[s]\r\nKeep=k\r\nold=1\r\n\r\n[tail]\r\ny=2\r\n";
    // "OLD" must hit the existing "old", the second "dup" must win over the first, and " spaced "
    // needs its blanks kept in both key and value.
    const std::vector<ProfileEntry> entries = {
        {"OLD", "2"}, {"new", "a=b"}, {"dup", "first"}, {"dup", "second"}, {" spaced ", " v "}};
    ProfileFile together(path);
    // Both files start from the same bytes; one gets the entries in a single call, the other one
    // by one, and the results must match byte for byte.
    ProfileFile apart(path + ".2");
    std::ofstream(path, std::ios::binary) << base;
    std::ofstream(path + ".2", std::ios::binary) << base;
    ASSERT_TRUE(together.WriteEntries("s", entries));
    for (const ProfileEntry& entry : entries)
        ASSERT_TRUE(apart.Write("s", entry.key, entry.value));
    EXPECT_EQ(test::ReadAll(path), test::ReadAll(path + ".2"));
    EXPECT_EQ(together.Read("s", "old"), "2");
    EXPECT_EQ(together.Read("s", "dup"), "second");
    EXPECT_EQ(together.Read("tail", "y"), "2");

    ASSERT_TRUE(together.WriteEntries("fresh section", entries));
    // The first two entries create the section and the rest extend it, which must give the same
    // bytes as creating it in one go.
    ASSERT_TRUE(apart.WriteEntries("fresh section", std::span(entries).first(2)));
    ASSERT_TRUE(apart.WriteEntries("fresh section", std::span(entries).subspan(2)));
    EXPECT_EQ(test::ReadAll(path), test::ReadAll(path + ".2"));
    EXPECT_TRUE(together.WriteEntries("s", {})) << "nothing to write is no failure";
    EXPECT_FALSE(together.WriteEntries("bad]name", entries));
}

TEST(ProfileFailures, UnreadableFileIsNeitherReadNorReplaced)
{
    test::FakeFileSystem files;
    files.files["/p.ini"] = "[s]\nk=v\n";
    // A failed read must not pass for a missing file: a write that started from empty content
    // would replace the file and lose its other entries.
    files.failReads = true;
    ProfileFile profile("/p.ini", files);
    EXPECT_EQ(profile.Read("s", "k"), std::nullopt);
    EXPECT_FALSE(profile.Write("s", "k", "new"));
    EXPECT_EQ(files.files["/p.ini"], "[s]\nk=v\n");
}

// Found by fuzzing: such a section name wrote a header that read back as another section
// (or cut the file), and the write was reported as done.
TEST_F(Profile, SectionNamesALineCannotCarryAreRefused)
{
    SetContent("[s]\r\nk=v\r\n");
    // A bracket or line break would end the header early, and outer blanks are refused too. The
    // last name ends in a lead byte, which would take the closing "]" as its second half.
    for (const Text section : {"a]b", "a\r\nk=x", "a\nb", " s", "s ", "\ts", "\xB7\xC6\xC6"}) {
        SCOPED_TRACE(testing::PrintToString(section));
        EXPECT_FALSE(ProfileFile(path).Write(section, "k", "new"));
        EXPECT_EQ(Content(), "[s]\r\nk=v\r\n");
    }
    // "]" as the second byte of a character is no bracket.
    ASSERT_TRUE(ProfileFile(path).Write(Gbk("乚"), "k", "x"));
    EXPECT_EQ(ProfileFile(path).Read(Gbk("乚"), "k"), "x");
}

// Found by fuzzing: in a file of bare LFs, a line ending in a stray CR read differently
// once a write had put a line break after it, so a written entry could vanish behind a
// section header that appeared.
TEST_F(Profile, StrayCarriageReturnsReadTheSameAfterAWrite)
{
    const struct
    {
        const char* name;
        std::string file;
        const char* section;
        const char* key;
    } cases[] = {
        {"CR at the very end", "\n[\r\r", "", "k"},
        {"CR CR LF", "[s]\r\r\nk=v\r\r\n", "s", "k"},
        {"bare LFs and a CR before one", "[s]\nk=v\r\r\n[t]\nk=w\n", "t", "k"},
        {"lone CR inside a line", "[s]\rk=v\n[s]\nk=w\n", "s", "k"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetContent(c.file);
        // The expected value is whatever the file gave before the write, so a row tests that
        // reading stays stable, not what it yields. The first row has no k at all, and nothing
        // must stay nothing.
        const std::optional<Text> before = ProfileFile(path).Read(c.section, c.key);
        ASSERT_TRUE(ProfileFile(path).Write(c.section, "new", "entry"));
        EXPECT_EQ(ProfileFile(path).Read(c.section, "new"), "entry");
        EXPECT_EQ(ProfileFile(path).Read(c.section, c.key), before) << "the old entry reads as before";
    }
}

TEST(ProfileFailures, FailedReplaceIsReported)
{
    test::FakeFileSystem files;
    // The file does not exist yet, so a reported failure must also leave no file behind.
    files.failReplace = true;
    EXPECT_FALSE(ProfileFile("/p.ini", files).Write("s", "k", "v"));
    EXPECT_TRUE(files.files.empty());
}

// The letters keep the numbers apart: (1, 11) gives "w1k11" and (11, 1) gives "w11k1".
std::string WriterKey(int writer, int key)
{
    return std::string("w").append(std::to_string(writer)).append("k").append(std::to_string(key));
}

// Four child processes add 25 keys each to one section, 100 entries in all. A write based on
// content read before another process saved would drop that process's key, and the final loop
// would miss it.
TEST_F(Profile, TwoProcessesLoseNoUpdate)
{
    constexpr int kWriters = 4;
    constexpr int kKeysEach = 25;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ProfileFile profile(path);
            for (int k = 0; k < kKeysEach; ++k)
                profile.Write("s", WriterKey(w, k), std::to_string(k));
            // Ends the child at once, without running destructors or exit handlers on its copy of
            // the fixture, and keeps it out of the parent's checks below.
            _exit(0);
        }
        children.push_back(pid);
    }
    // All children must have ended before the file is read, or entries could still be on their
    // way.
    for (const pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ProfileFile profile(path);
    for (int w = 0; w < kWriters; ++w)
        for (int k = 0; k < kKeysEach; ++k)
            EXPECT_EQ(profile.Read("s", WriterKey(w, k)), std::to_string(k));
}

} // namespace
} // namespace qw

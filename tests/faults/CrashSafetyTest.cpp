// The real program killed with SIGKILL in the middle of its writes, and two copies writing
// the same comparison store at once. Whatever moment the kill comes at, the store and the
// settings file stay readable and every chapter stored before is still there.
#include "FaultFiles.h"
#include "GbkLiteral.h"
#include "LoopbackHttpServer.h"
#include "RealProgram.h"
#include "TempHome.h"
#include "storage/FileSystem.h"
#include "storage/ProfileFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace qw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Gbk;
using test::LoopbackHttpServer;
using test::ReadAll;
using test::RealProgram;
using test::RecordedRequest;
using test::Reply;
using test::TemporaryFilesIn;

const Text kStoreSection = Gbk("对比更新");
constexpr int kBooksPerRun = 20;

std::string Page(const std::string& chapter)
{
    return "<p class=\"update\"><a href=\"/c\" target=\"_blank\">" + chapter +
           "</a><i>&#183;</i><em class=\"time\">12:00</em></p>";
}

Text Title(int book)
{
    return Gbk("书") + std::to_string(book);
}

Text Chapter(int book)
{
    return Gbk("第") + std::to_string(book) + Gbk("章 风起云涌");
}

// Every line a section header or an entry, the last one ended: what a whole write leaves.
bool IsWholeStore(const std::string& bytes)
{
    if (bytes.empty() || !bytes.ends_with("\r\n"))
        return false;
    std::istringstream lines(bytes);
    for (std::string line; std::getline(lines, line);) {
        if (!line.ends_with('\r'))
            return false;
        line.pop_back();
        if (line != "[" + kStoreSection + "]" && line.find('=') == std::string::npos)
            return false;
    }
    return true;
}

std::optional<FileSystem::Stamp> StampOf(const std::string& path)
{
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileSystem::Stamp{info.st_dev, info.st_ino, info.st_size,
                             info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec, 0};
}

class RealProgramWrites : public testing::Test
{
protected:
    RealProgramWrites()
        : site([this](const RecordedRequest& request) {
              const std::string path = request.requestLine.substr(4, request.requestLine.find(' ', 4) - 4);
              const int book = std::stoi(path.substr(path.rfind('/') + 1));
              std::lock_guard lock(mutex);
              // Not found for the later copy, for the even books: an answer that fails the book.
              // The odd books are served to both, so no copy meets two failed books in a row,
              // which would pause the site for it.
              if (firstComeOnly && book % 2 == 0 && !served.insert(book).second)
                  return Reply{LoopbackHttpServer::Response("404 Not Found", {}, "taken")};
              if (flakyEvery > 0 && ++requestCount % flakyEvery == 0)
                  return Reply{LoopbackHttpServer::Response("404 Not Found", {}, "gone")};
              return Reply{LoopbackHttpServer::Response("200 OK", {}, Page(Chapter(book))), Reply::Then::KeepOpen,
                           pageDelayMs};
          })
    {
        fs::create_directories(dataFolder);
    }

    void WriteWatchList(int firstBook, int count, bool append = false) const
    {
        std::ofstream list(dataFolder + "/小说配置.txt", std::ios::binary | (append ? std::ios::app : std::ios::trunc));
        for (int book = firstBook; book < firstBook + count; ++book)
            list << Title(book) << "--" << site.Base() << "/b/" << book << "\r\n";
    }

    int StoredCount(int firstBook, int count) const
    {
        const ProfileFile store(storePath);
        int stored = 0;
        for (int book = firstBook; book < firstBook + count; ++book)
            stored += store.Read(kStoreSection, Title(book)).has_value() ? 1 : 0;
        return stored;
    }

    bool WaitForStored(int firstBook, int count, Clock::duration limit) const
    {
        const auto deadline = Clock::now() + limit;
        while (StoredCount(firstBook, count) < count) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // What every kill must leave: a whole store holding every chapter confirmed before,
    // each book of this run either absent or with its own chapter, and settings that read.
    // Returns how many of this run's books were stored.
    int CheckAfterKill(std::map<Text, Text>& confirmed, int firstBook, const std::string& when)
    {
        SCOPED_TRACE(when);
        const std::string bytes = ReadAll(storePath);
        EXPECT_TRUE(confirmed.empty() || IsWholeStore(bytes)) << "the store is torn";
        const ProfileFile store(storePath);
        for (const auto& [title, chapter] : confirmed)
            EXPECT_EQ(store.Read(kStoreSection, title), chapter) << "a confirmed chapter was lost";
        int stored = 0;
        for (int book = firstBook; book < firstBook + kBooksPerRun; ++book) {
            if (const auto chapter = store.Read(kStoreSection, Title(book))) {
                EXPECT_EQ(*chapter, Chapter(book));
                confirmed[Title(book)] = *chapter;
                ++stored;
            }
        }
        if (fs::exists(settingsPath)) {
            EXPECT_EQ(ProfileFile(settingsPath).Read("vorlix", Gbk("皮肤序号")), "9") << "the settings are torn";
        }
        // A kill may leave the temporary file of the write it cut short, never more.
        EXPECT_LE(TemporaryFilesIn(dataFolder), 1);
        EXPECT_LE(TemporaryFilesIn(fs::path(settingsPath).parent_path()), 1);
        return stored;
    }

    test::TempHome home;
    const std::string dataFolder = home.Path() + "/Documents/vorlix/soft/Quillmark";
    const std::string storePath = dataFolder + "/Quillmark.ini";
    const std::string settingsPath = home.Path() + "/Documents/vorlix/soft/quillwatch/quillwatch.ini";
    const std::string log = home.Path() + "/program.log";
    std::mutex mutex;
    bool firstComeOnly = false;
    std::set<int> served;
    int pageDelayMs = 0; ///< before each page
    int flakyEvery = 0;  ///< every so many requests fail; 0: none do
    int requestCount = 0;
    LoopbackHttpServer site;
};

TEST_F(RealProgramWrites, KilledAtRandomMomentsLosesNoConfirmedChapter)
{
    constexpr int kKills = 100;
    std::mt19937 random(20261216);
    // Pages that take a moment each, so a run's chapters are stored over several ticks
    // (each tick stores what it saw in one write) and kills can land between them.
    pageDelayMs = 15;
    std::map<Text, Text> confirmed;

    // One run to the end, to learn how long a start and its writes take here.
    WriteWatchList(0, kBooksPerRun);
    const auto start = Clock::now();
    Clock::duration firstWriteAfter{}, writesTake{};
    {
        RealProgram program(log);
        ASSERT_TRUE(program.Started());
        while (!fs::exists(storePath) && Clock::now() - start < 60s)
            std::this_thread::sleep_for(1ms);
        firstWriteAfter = Clock::now() - start;
        ASSERT_TRUE(WaitForStored(0, kBooksPerRun, 60s)) << ReadAll(log);
        writesTake = Clock::now() - start - firstWriteAfter;
        program.Kill();
    }
    ASSERT_EQ(CheckAfterKill(confirmed, 0, "first run"), kBooksPerRun);

    int cutMidWrite = 0;
    for (int kill = 1; kill <= kKills; ++kill) {
        const int firstBook = kill * kBooksPerRun;
        WriteWatchList(firstBook, kBooksPerRun);
        const auto before = StampOf(storePath);
        RealProgram program(log);
        ASSERT_TRUE(program.Started());
        if (kill % 2 == 0) {
            // Any moment from the start to well after the writes.
            const auto whole =
                std::chrono::duration_cast<std::chrono::microseconds>(firstWriteAfter + writesTake) * 5 / 4;
            std::this_thread::sleep_for(std::chrono::microseconds(random() % (whole.count() + 1)));
        } else {
            // A moment while the chapters are being stored.
            const auto deadline = Clock::now() + 60s;
            while (StampOf(storePath) == before && Clock::now() < deadline && program.Running())
                std::this_thread::sleep_for(200us);
            const auto window = std::chrono::duration_cast<std::chrono::microseconds>(writesTake);
            std::this_thread::sleep_for(std::chrono::microseconds(random() % (window.count() + 1)));
        }
        ASSERT_TRUE(program.Running()) << "the program ended on its own: " << ReadAll(log);
        program.Kill();
        const int stored = CheckAfterKill(confirmed, firstBook, "kill " + std::to_string(kill));
        cutMidWrite += stored > 0 && stored < kBooksPerRun ? 1 : 0;
        if (HasFailure())
            break;
    }
    std::cout << "[ kills ] " << kKills << " kills, " << cutMidWrite << " in the middle of storing a run's chapters; "
              << confirmed.size() << " chapters confirmed; a start stores its first chapter after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(firstWriteAfter).count() << " ms and all "
              << kBooksPerRun << " in " << std::chrono::duration_cast<std::chrono::milliseconds>(writesTake).count()
              << " ms more\n";
    EXPECT_GE(cutMidWrite, kKills / 10) << "too few kills landed while chapters were being stored";

    // The store the kills left works: a last run stores its books and keeps all the rest.
    WriteWatchList(1000000, kBooksPerRun);
    RealProgram last(log);
    ASSERT_TRUE(WaitForStored(1000000, kBooksPerRun, 60s)) << ReadAll(log);
    last.Kill();
    EXPECT_EQ(CheckAfterKill(confirmed, 1000000, "last run"), kBooksPerRun);
    EXPECT_EQ(TemporaryFilesIn(dataFolder), 0) << "left-over temporary files were not cleared";
}

TEST_F(RealProgramWrites, TwoCopiesAtOnceLoseNoConfirmedChapter)
{
    // Each even page is served once: the copy that asks first gets it, the other a not-found
    // page. So each copy stores its own share of those books, both into the one store.
    firstComeOnly = true;
    constexpr int kRounds = 5;
    constexpr int kBooks = 100;
    std::map<Text, Text> confirmed;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int firstBook = round * kBooks;
        WriteWatchList(firstBook, kBooks);
        {
            RealProgram first(log);
            RealProgram second(log);
            ASSERT_TRUE(first.Started() && second.Started());
            // A chapter lost to the other copy's write would be stored again at the next
            // check, so the store is watched all along: a chapter once in it must stay.
            std::set<Text> seen;
            int lost = 0;
            const auto deadline = Clock::now() + 90s;
            while (static_cast<int>(seen.size()) < kBooks && Clock::now() < deadline) {
                const ProfileFile store(storePath);
                for (int book = firstBook; book < firstBook + kBooks; ++book) {
                    const bool present = store.Read(kStoreSection, Title(book)).has_value();
                    if (present)
                        seen.insert(Title(book));
                    else if (seen.count(Title(book)))
                        ++lost;
                }
            }
            EXPECT_EQ(static_cast<int>(seen.size()), kBooks) << ReadAll(log);
            EXPECT_EQ(lost, 0) << "stored chapters vanished from the store";
            // Pages are read in the background: the later copy may still be asking.
            const auto asked = static_cast<std::size_t>(2 * kBooks * (round + 1));
            while (site.Requests().size() < asked && Clock::now() < deadline)
                std::this_thread::sleep_for(5ms);
            EXPECT_EQ(site.Requests().size(), asked) << "both copies checked";
            EXPECT_TRUE(first.Running() && second.Running());
        }
        const ProfileFile store(storePath);
        for (int book = 0; book < firstBook + kBooks; ++book)
            EXPECT_EQ(store.Read(kStoreSection, Title(book)), Chapter(book)) << "book " << book;
    }
}

TEST_F(RealProgramWrites, KilledWhileItReChecksAndFollowsItsListLosesNoConfirmedChapter)
{
    // Re-check rounds every second, some pages not found (which leaves the host unpaused), and books added to the list
    // while it runs, so the kills land in rounds, in first sights of added books and in list reloads.
    flakyEvery = 7;
    constexpr int kKills = 20;
    constexpr int kAddedPerStep = 2;
    std::mt19937 random(20261217);
    std::map<Text, Text> confirmed;
    int nextBook = 0;
    for (int kill = 1; kill <= kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        const int firstBook = nextBook;
        WriteWatchList(firstBook, 10);
        nextBook += 10;
        RealProgram program(log, {{"QUILLWATCH_RECHECK_PERIOD_MS", "1000"}});
        ASSERT_TRUE(program.Started());
        const auto runFor = std::chrono::milliseconds(1500 + random() % 2500);
        const auto started = Clock::now();
        while (Clock::now() - started < runFor) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 400));
            WriteWatchList(nextBook, kAddedPerStep, true);
            nextBook += kAddedPerStep;
        }
        ASSERT_TRUE(program.Running()) << "the program ended on its own: " << ReadAll(log);
        program.Kill();

        const std::string bytes = ReadAll(storePath);
        EXPECT_TRUE(confirmed.empty() || IsWholeStore(bytes)) << "the store is torn";
        const ProfileFile store(storePath);
        for (const auto& [title, chapter] : confirmed)
            EXPECT_EQ(store.Read(kStoreSection, title), chapter) << "a confirmed chapter was lost";
        for (int book = firstBook; book < nextBook; ++book) {
            if (const auto chapter = store.Read(kStoreSection, Title(book))) {
                EXPECT_EQ(*chapter, Chapter(book));
                confirmed[Title(book)] = *chapter;
            }
        }
        EXPECT_LE(TemporaryFilesIn(dataFolder), 1);
        if (HasFailure())
            break;
    }
    std::cout << "[ kills ] " << kKills << " kills while re-checking; " << site.Requests().size()
              << " pages asked for, " << confirmed.size() << " of " << nextBook << " books stored\n";
    EXPECT_GT(confirmed.size(), static_cast<std::size_t>(nextBook / 2)) << "added books were not checked";
    EXPECT_GT(site.Requests().size(), static_cast<std::size_t>(nextBook) * 3 / 2) << "too few re-checks to matter";
}

} // namespace
} // namespace qw

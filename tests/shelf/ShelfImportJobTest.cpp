/*
 * Runs a shelf import job to its end and also drops one early, then checks what reached the
 * callbacks and the disk. A generated shelf goes into a temporary home, the job is given its
 * callbacks when it is constructed, and the first test waits until the result arrives. The
 * callbacks write to captured locals, so those are declared before the job and outlive it.
 */
#include "shelf/ShelfImportJob.h"

#include "TempHome.h"
#include "WaitUntil.h"
#include "storage/NativePath.h"
#include "watch/WatchList.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qw {
namespace {

std::string Shelf(const std::string& path, int books)
{
    std::ofstream file(path, std::ios::binary);
    file << "[";
    for (int i = 0; i < books; ++i)
        file << (i ? ",\n" : "\n") << R"({"name":"Book )" << i << R"(","bookUrl":"https://n.example/b/)" << i
             << R"(","origin":"x","type":8,"latestChapterTitle":"Ch )" << i << R"("})";
    file << "\n]";
    return path;
}

TEST(ShelfImportJob, ALargeShelfReportsItsProgressAndResultOnTheThreadThatMadeIt)
{
    test::TempHome home;
    std::filesystem::create_directories(home.Path() + "/Documents/vorlix/soft/Quillmark");
    QThread* const mainThread = QThread::currentThread();
    std::vector<std::pair<int, int>> progress;
    std::optional<ShelfImport> result;
    bool offThread = false;
    ShelfImportJob job(Shelf(home.Path() + "/bookshelf.json", 1500),
                       {.progress =
                            [&](int done, int total) {
                                // The flag only ever turns on, so one call from a wrong thread is
                                // still seen by the check after the wait.
                                offThread = offThread || QThread::currentThread() != mainThread;
                                progress.emplace_back(done, total);
                            },
                        .done =
                            [&](const ShelfImport& imported) {
                                offThread = offThread || QThread::currentThread() != mainThread;
                                result = imported;
                            }});
    EXPECT_TRUE(job.Running());
    ASSERT_TRUE(test::WaitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(job.Running());
    EXPECT_FALSE(offThread);
    EXPECT_EQ(result->added, 1500);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), std::make_pair(0, 1500));
    EXPECT_EQ(progress.back(), std::make_pair(1500, 1500));
    // Pairs compare by done first, so a count that went backwards would fail here, while a
    // repeated one passes.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST(ShelfImportJob, AJobEndedEarlyCallsNothingAndLeavesTheListWhole)
{
    test::TempHome home;
    std::filesystem::create_directories(home.Path() + "/Documents/vorlix/soft/Quillmark");
    const std::string shelf = Shelf(home.Path() + "/bookshelf.json", 3000);
    int calls = 0;
    {
        ShelfImportJob job(
            shelf,
            {.progress = [&](int, int) { ++calls; }, .done = [&](const ShelfImport&) { ++calls; }, .progressFrom = 0});
    }
    // Gives a call still queued for this thread its chance to run; without it a late callback
    // would go uncounted.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(calls, 0) << "nothing is called once the job is gone";
    // The list holds all of the shelf or none of it: the lines go in one replace.
    const std::vector<WatchedBook> listed = ReReadWatchList().value_or(std::vector<WatchedBook>());
    // How far the job came before its destructor is a matter of timing, so 0 and 3000 both pass,
    // but 1200 would mean a partial write.
    EXPECT_TRUE(listed.empty() || listed.size() == 3000u) << listed.size();
}

} // namespace
} // namespace qw

// The alert tune really sounds: a PulseAudio daemon with a null sink stands in for the sound
// card, and what reaches it is recorded while an alert's box is open and after OK.
#include "app/MediaTunePlayer.h"

#include "GbkLiteral.h"
#include "MemoryBookTable.h"
#include "PresetPrompt.h"
#include "PulseAudioServer.h"
#include "RecordingTimer.h"
#include "TempHome.h"
#include "storage/ProfileFile.h"
#include "watch/ChangeWatch.h"

#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

namespace qw {
namespace {

using test::Gbk;

// Records on another thread while this one keeps handling Qt events.
double RecordWhileServingEvents(const test::PulseAudioServer& pulse, double seconds, double skip)
{
    auto recording = std::async(std::launch::async, [&] { return pulse.RecordRms(seconds, skip); });
    while (recording.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        QTest::qWait(20);
    return recording.get();
}

TEST(AlertSound, TheTunePlaysDuringTheBoxAndOkSilencesIt)
{
    test::PulseAudioServer pulse; // before the first look at the sound devices
    test::TempHome home;
    std::filesystem::create_directories(home.Path() + "/Documents/vorlix/soft/Quillmark");
    ProfileFile(home.Path() + "/Documents/vorlix/soft/Quillmark/Quillmark.ini").Write(Gbk("对比更新"), "T", "old");

    const double silence = pulse.RecordRms(1.5, 0.5);

    test::MemoryBookTable table;
    table.AppendRow();
    table.SetCellText(0, 1, "T");
    table.SetCellText(0, 2, "new");
    test::RecordingTimer timer;
    test::PresetPrompt prompt;
    MediaTunePlayer player;
    ChangeWatch watch(table, timer, prompt, player);
    double duringBox = -1;
    prompt.whileOpen = [&] { duringBox = RecordWhileServingEvents(pulse, 3.0, 1.0); };
    prompt.answers = {Prompt::kOk};
    watch.OnCheckTimer();
    const double afterOk = RecordWhileServingEvents(pulse, 1.5, 0.5);

    EXPECT_LT(silence, 0.001) << "the control recording is silent";
    EXPECT_GT(duringBox, 0.02) << "the tune reaches the sound device while the box is open";
    EXPECT_GT(duringBox, 20 * (silence + 0.0001));
    EXPECT_LT(afterOk, 0.001) << "OK stops the tune";
}

} // namespace
} // namespace qw

#pragma once
// Plays the alert tune with Qt Multimedia. A machine without a sound device is a normal
// case: then nothing plays and nothing is reported.

#include "watch/TunePlayer.h"

#include <memory>

class QAudioOutput;
class QMediaPlayer;

namespace qw {

class MediaTunePlayer final : public TunePlayer
{
public:
    MediaTunePlayer();
    ~MediaTunePlayer() override;
    void Play(const std::string& nativePath, int playCount) override;

    /// Whether a tune is playing now.
    bool Playing() const;

private:
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
};

} // namespace qw

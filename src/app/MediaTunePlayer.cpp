/*
 * Plays one local tune at a time, through a player built on the first request that finds an audio
 * device and reused afterwards.
 */
#include "app/MediaTunePlayer.h"

#include "app/SoundLog.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

namespace qw {

MediaTunePlayer::MediaTunePlayer() = default;
// Defined here because the header only forward-declares the Qt classes, and unique_ptr needs them
// complete to delete them.
MediaTunePlayer::~MediaTunePlayer() = default;

void MediaTunePlayer::Play(const std::string& nativePath, int playCount)
{
    // Comes before both early returns, so a count of 0 silences a running tune, as does a missing
    // device.
    if (m_player)
        m_player->stop();
    if (playCount <= 0)
        return;
    // Some backends crash, others pretend to play, when there is no device: look first.
    if (QMediaDevices::audioOutputs().isEmpty()) {
        qCWarning(lcSound) << "no sound device: the alert comes without its tune";
        return;
    }
    // Connecting the handler only at creation keeps a reused player from logging one error several
    // times.
    if (!m_player) {
        m_output = std::make_unique<QAudioOutput>();
        m_player = std::make_unique<QMediaPlayer>();
        m_player->setAudioOutput(m_output.get());
        QObject::connect(m_player.get(), &QMediaPlayer::errorOccurred, m_player.get(),
                         [](QMediaPlayer::Error, const QString& reason) {
                             qCWarning(lcSound) << "the alert tune cannot play:" << reason;
                         });
    }
    m_player->setSource(
        QUrl::fromLocalFile(QString::fromUtf8(nativePath.data(), static_cast<qsizetype>(nativePath.size()))));
    m_player->setLoops(1);
    m_player->setPosition(0);
    m_player->play();
}

bool MediaTunePlayer::Playing() const
{
    return m_player && m_player->playbackState() == QMediaPlayer::PlayingState;
}

} // namespace qw

/*
 * Loops an alarm sound on a worker thread at the request of another. The controller filters
 * repeated requests by its own m_requested and m_level, and the player keeps m_playing for what it
 * really started, so neither thread reads the other's state.
 */
#include "SoundPlayer.h"

#include "MySignal.h"
#include "zidevu/Logger.h"

SoundPlayer::SoundPlayer(const QString& level1Path, const QString& otherPath, PcmOutputFactory factory,
                         QObject* parent)
    : QObject(parent), m_level1Path(level1Path), m_otherPath(otherPath), m_player(std::move(factory))
{
}

void SoundPlayer::slotPlay(int level)
{
    if (m_playing)
        return;
    const QString& path = level == 1 ? m_level1Path : m_otherPath;
    m_playing = m_player.play(path);
    if (m_playing)
        return;
    zidevu::logWarn("Fail to play %s: %s", path.toUtf8().constData(), m_player.lastError().toUtf8().constData());
    // Keyed by path, so each of the two files can be reported once.
    if (!m_told.contains(path)) {
        m_told.insert(path);
        emit mySignal->signalAlarmSoundFailed(path, m_player.lastError());
    }
}

void SoundPlayer::slotStop()
{
    if (!m_playing)
        return;
    m_player.stop();
    m_playing = false;
}

SoundPlayerController::SoundPlayerController(const QString& level1Path, const QString& otherPath, QObject* parent,
                                             PcmOutputFactory factory)
    : QObject(parent), m_player(std::make_unique<SoundPlayer>(level1Path, otherPath, std::move(factory)))
{
    // Once the player lives on the worker thread, signals emitted from the controller's thread are
    // queued and its slots run there.
    m_player->moveToThread(&m_thread);
    connect(m_player.get(), &SoundPlayer::signalPlay, m_player.get(), &SoundPlayer::slotPlay);
    connect(m_player.get(), &SoundPlayer::signalStop, m_player.get(), &SoundPlayer::slotStop);
    m_thread.start();
}

SoundPlayerController::~SoundPlayerController()
{
    m_thread.end();
    // The worker has ended, so nothing runs on the player any more and it can go from here; requests
    // still queued for it are dropped with it.
    m_player.reset();
}

void SoundPlayerController::play(int level)
{
    if (m_requested && level == m_level)
        return;
    // The stop must come first, because slotPlay() ignores a request while a sound plays. play(1),
    // play(1), play(2) emits play 1, stop, play 2; the queue keeps that order.
    if (m_requested)
        emit m_player->signalStop();
    emit m_player->signalPlay(level);
    m_requested = true;
    m_level = level;
}

void SoundPlayerController::stop()
{
    if (!m_requested)
        return;
    emit m_player->signalStop();
    m_requested = false;
    m_level = 0;
}

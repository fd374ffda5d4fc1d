#pragma once
// The alarm sound. SoundPlayerController keeps the requested state on the dispatcher's thread and
// passes requests as queued signals to a SoundPlayer on its own worker thread, which loops the level-1
// file for level 1 and the other file for every other level.
#include "AlarmOutputs.h"
#include "LoopingWavPlayer.h"
#include "WorkerThread.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class SoundPlayer : public QObject {
    Q_OBJECT
public:
    SoundPlayer(const QString& level1Path, const QString& otherPath, PcmOutputFactory factory = PcmOutputFactory(),
                QObject* parent = nullptr);

signals:
    void signalPlay(int level);
    void signalStop();

public slots:
    // A running sound is never interrupted: a change of level always follows a stop request. A file that
    // cannot play is logged each time and told to the user once (MySignal::signalAlarmSoundFailed).
    void slotPlay(int level);
    void slotStop();

private:
    QString m_level1Path;
    QString m_otherPath;
    bool m_playing = false;
    LoopingWavPlayer m_player;
    QSet<QString> m_told;  // files whose failure the user was told of
};

class SoundPlayerController : public QObject, public AlarmSoundOutput {
    Q_OBJECT
public:
    // The worker thread starts here; a factory replaces the ALSA device (tests).
    SoundPlayerController(const QString& level1Path, const QString& otherPath, QObject* parent = nullptr,
                          PcmOutputFactory factory = PcmOutputFactory());
    // Quits and waits for the worker thread, then destroys the player and with it any sound. That needs
    // no event loop, so it also holds at process exit, after the Qt application has gone and no longer
    // delivers events (a deferred delete would never run then).
    ~SoundPlayerController() override;

    void play(int level) override;
    void stop() override;

    // Requests are emitted through the player's signals (observable by tests).
    SoundPlayer* player() const { return m_player.get(); }

private:
    WorkerThread m_thread;
    std::unique_ptr<SoundPlayer> m_player;
    int m_level = 0;
    bool m_requested = false;
};

#pragma once
// Loops one WAV file in the background until stopped, on a thread of its own. Like the system's
// asynchronous looping playback it refuses a second sound while one plays and never falls back to a
// default sound. The thread is always joined (at stop and at destruction).
#include "PcmOutput.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class LoopingWavPlayer {
public:
    // No factory: the ALSA device.
    explicit LoopingWavPlayer(PcmOutputFactory factory = PcmOutputFactory());
    ~LoopingWavPlayer();
    LoopingWavPlayer(const LoopingWavPlayer&) = delete;
    LoopingWavPlayer& operator=(const LoopingWavPlayer&) = delete;

    // True when the file loops from now on; false while another sound plays, for a missing or
    // unusable file and when the device refuses it (the reason in lastError()).
    bool play(const QString& path);
    void stop();
    bool isPlaying() const;
    QString lastError() const { return m_error; }

private:
    void loop();

    PcmOutputFactory m_factory;
    std::unique_ptr<PcmOutput> m_out;
    WavData m_wav;
    QString m_error;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
};

#pragma once
// The serial alarm light: one process-wide owner of the port it hangs on. start() and stop() write
// the light's on and off frames and remember the state, so repeated requests write nothing.
// Every operation holds the light's mutex for its whole duration; open() and close() run on the GUI
// thread, start() and stop() on the alarm dispatcher's thread. Writes are bounded by the port's
// write time-out. isOpen(), isLit() and problem() wait for none of them: they read the state the last
// operation left, kept under a mutex of its own that no port I/O is done under (a line that takes
// nothing holds the light's mutex for a write time-out and a drain at every write).
//
// A port that cannot be used (it did not open, or its device went away under a write) is told: logged as a
// warning, and MySignal::signalAlarmLightChanged with the reason, once per change; problem() says it since.
// While the light is wanted (opened and not closed) such a port is tried again every kRetryMs on the light's
// own thread, and a light that comes back is told, set dark, and lit again when an alarm is on meanwhile.
#include "SerialBase.h"
#include "SerialSettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class Eelight : public QObject {
    Q_OBJECT
public:
    static constexpr int kRetryMs = 2000;

    static std::shared_ptr<Eelight> instance();

    // Process code uses instance(); tests make their own lights.
    Eelight();
    // An orderly end leaves the light dark.
    ~Eelight() override;

    // Same settings as the open port: true, nothing written. Other settings: the off frame goes to
    // the old port, which is closed before the new one is opened (a new line setting on the same
    // device would otherwise find it busy). The new port gets the off frame too, whatever state an
    // earlier run left the light in: it counts as dark, and is.
    bool open(const SerialSettings& settings);
    // Off frame (also when counted dark), 20 ms for the light to act, then the port goes; no light is wanted.
    void close();
    void start();
    void stop();

    bool isOpen() const;
    bool isLit() const { return m_lit.load(); }
    // Why the wanted light cannot be used, translated; empty while it works or when none is wanted.
    QString problem() const;

    // Command frames of the light (hex bytes separated by blanks): off, on, values 2 to 5.
    static const char* const kStop;
    static const char* const kStart;
    static const char* const kValue2;
    static const char* const kValue3;
    static const char* const kValue4;
    static const char* const kValue5;

    static QByteArray frameBytes(const char* frame);

private:
    bool writeLocked(const char* frame);
    // Opens the wanted port, sets it dark, and lit when an alarm wants it; tells a change of its state.
    bool openWantedLocked();
    // The port broke under a write: it goes, and is tried again.
    void dropBrokenLocked();
    // Keeps the port's state and tells a change of it.
    void tellLocked(const QString& port, const SerialBase::Failure& failure);
    void startRetryLocked();
    void retryLoop();
    // Keeps what isOpen() and problem() say.
    void setStateLocked(const QString& port, const SerialBase::Failure& failure);

    std::shared_ptr<SerialBase> m_port;
    mutable std::mutex m_mutex;
    std::atomic<bool> m_lit{false};
    std::optional<SerialSettings> m_wanted;  // the settings opened last, until close()
    bool m_alarm = false;                    // the dispatcher's last request was start()
    SerialBase::Failure m_told;              // the last state told, so each change is told once
    // What isOpen() and problem() read: written with both mutexes held, read with this one alone.
    mutable std::mutex m_stateMutex;
    QString m_problemPort;
    SerialBase::Failure m_failure;           // kind None while the port works
    bool m_open = false;
    bool m_retryable = false;                // the wanted port failed in a way that may pass
    std::condition_variable m_retryWake;
    bool m_ending = false;
    std::thread m_retry;                     // started at the first port that failed
};

#pragma once
// The serial alarm light: one process-wide owner of the port it hangs on. start() and stop() write
// the light's on and off frames and remember the state, so repeated requests write nothing.
// Every operation holds the light's mutex for its whole duration, and writes are bounded by the port's
// write time-out: an open or a close on a line that takes nothing takes about two seconds, more while a
// write of another thread holds the mutex. The port is opened, closed and tried again on the light's own
// thread (openLater(), closeLater(), the retries), and written on and off by the alarm dispatcher's thread
// (start(), stop()); open() and close() do the same work on the calling thread, for callers that may wait.
// isOpen(), isLit() and problem() wait for none of them: they read the state the last operation left, kept
// under a mutex of its own that no port I/O is done under.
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
#include <deque>
#include <functional>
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
    // open() and close() on the light's thread, in the order asked; the answer (open()'s result) then runs on
    // the GUI thread, queued after what the request told. Requests not yet run when the light ends are dropped
    // unanswered.
    using Opened = std::function<void(bool opened)>;
    void openLater(const SerialSettings& settings, Opened answer = {});
    void closeLater(std::function<void()> answer = {});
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
    bool openLocked(const SerialSettings& settings);
    void closeLocked();
    void retryLocked();
    // Writes the on frame; a line that broke under it is dropped and tried again.
    void lightLocked();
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
    // An open (with its settings) or a close asked of the light's thread, with its answer.
    struct Request {
        std::optional<SerialSettings> open;
        std::function<void(bool)> answer;
    };
    void queue(Request request);
    void startThread();
    void startThreadRequestLocked();
    void run();
    // The requests and the thread, under a mutex of their own: they are queued without waiting for the port.
    // Taken after the light's mutex, never before it.
    std::mutex m_requestMutex;
    std::deque<Request> m_requests;
    std::condition_variable m_wake;
    bool m_ending = false;
    std::thread m_thread;                    // started at the first request or the first port that failed
};

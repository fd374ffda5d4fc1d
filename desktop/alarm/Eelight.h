#pragma once
// The serial alarm light: one process-wide owner of the port it hangs on. start() and stop() write
// the light's on and off frames and remember the state, so repeated requests write nothing.
// Every operation holds the light's mutex for its whole duration; open() and close() run on the GUI
// thread, start() and stop() on the alarm dispatcher's thread. Writes are bounded by the port's
// write time-out.
#include "SerialSettings.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>

class SerialBase;

class Eelight : public QObject {
    Q_OBJECT
public:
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
    // Off frame (also when counted dark), 20 ms for the light to act, then the port goes.
    void close();
    void start();
    void stop();

    bool isOpen() const;
    bool isLit() const { return m_lit.load(); }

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

    std::shared_ptr<SerialBase> m_port;
    mutable std::mutex m_mutex;
    std::atomic<bool> m_lit{false};
};

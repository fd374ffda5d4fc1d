#pragma once
// An alarm light on a line that takes nothing while an alarm is on: the light is opened on a pseudo-terminal
// whose reader then stops reading, and a thread standing in for the alarm dispatcher starts the light over and
// over; each start waits the write time-out with the light's mutex held. The alarm ends with the object.
#include "Eelight.h"
#include "PtyPair.h"

#include <atomic>
#include <thread>

class StuckLight {
public:
    explicit StuckLight(Eelight& light) : m_light(light)
    {
        SerialSettings s;
        s.portName = m_pty.path;
        s.baudRate = 9600;
        m_opened = m_pty.ok() && m_light.open(s);
        if (!m_opened)
            return;
        m_pty.jam();
        m_dispatcher = std::thread([this] {
            while (m_alarm) {
                m_light.start();  // the on frame never goes, so every start writes it again
                ++m_writes;
            }
        });
    }
    ~StuckLight()
    {
        m_alarm = false;
        if (m_dispatcher.joinable())
            m_dispatcher.join();
        m_light.close();
        m_pty.unjam();
    }
    bool opened() const { return m_opened; }
    // The jammed line with other line settings: opening the light with them switches the port off, closes it
    // and opens it anew, each write and drain waiting its time-out.
    SerialSettings otherSettings() const
    {
        SerialSettings s;
        s.portName = m_pty.path;
        s.baudRate = 19200;
        return s;
    }
    // Starts that have come back, each after the write time-out.
    int writes() const { return m_writes.load(); }

private:
    Eelight& m_light;
    PtyPair m_pty;
    bool m_opened = false;
    std::atomic<bool> m_alarm{true};
    std::atomic<int> m_writes{0};
    std::thread m_dispatcher;
};

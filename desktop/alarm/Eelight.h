#pragma once
// The serial alarm light: one process-wide instance; the port is opened on request and the stop
// frame is sent before it is released.
#include "SerialSettings.h"

#include <QByteArray>
#include <memory>
#include <mutex>

class QSerialPort;

class Eelight {
public:
    static std::shared_ptr<Eelight> instance();
    ~Eelight();

    bool open(const SerialSettings& settings);
    void close();
    bool isOpen() const;

    // Command frames of the light (hex bytes separated by blanks).
    static const char* const kStop;
    static const char* const kStart;
    static const char* const kValue2;
    static const char* const kValue3;
    static const char* const kValue4;
    static const char* const kValue5;

private:
    Eelight() = default;
    void sendLocked(const char* frame);

    mutable std::mutex m_mutex;
    std::unique_ptr<QSerialPort> m_port;
    SerialSettings m_settings;
};

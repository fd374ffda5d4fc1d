#pragma once
// The alarm light's serial port over termios: opened at construction with the settings' line codes
// (baud rate, data bits 5..8, parity 0 none / 1 odd / 2 even / 3 mark / 4 space, stop bits 0 one /
// 1 one and a half / 2 two), raw, exclusive, DTR and RTS cleared. Flow control is kept and compared
// but not applied. Writes and the drain give up after the write time-out so a stuck line never holds
// a caller for long. Not thread-safe: the owner serialises calls.
#include "SerialSettings.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <termios.h>

class SerialBase : public QObject {
    Q_OBJECT
public:
    static constexpr int kWriteTimeoutMs = 500;

    explicit SerialBase(const SerialSettings& settings, QObject* parent = nullptr);
    ~SerialBase() override;

    bool isOpen() const { return m_open.load(); }
    // Port name (exact text) and the five numbers equal.
    bool sameSettings(const SerialSettings& settings) const;
    // True when all n bytes were accepted by the line within the write time-out.
    bool write(const char* bytes, int n);
    // Waits, at most the write time-out, until the line has sent what was written.
    void flush();
    void close();

    // The device path a port name stands for: a bare name (as the system lists it, "ttyS0") lies
    // under /dev; a full path must lie under /dev. Empty for names that are refused.
    static QString devicePath(const QString& portName);
    // The raw line of these settings written into a terminal's attributes; false for line codes the
    // port cannot take (unknown speed or codes, one and a half stop bits without five data bits, two
    // with five).
    static bool applyLineSettings(const SerialSettings& settings, termios& tio);

private:
    bool open();
    bool drain();

    int m_fd = -1;
    const SerialSettings m_settings;
    std::atomic<bool> m_open{false};
};

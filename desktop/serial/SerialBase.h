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
#include <functional>
#include <termios.h>

class SerialBase : public QObject {
    Q_OBJECT
public:
    static constexpr int kWriteTimeoutMs = 500;

    explicit SerialBase(const SerialSettings& settings, QObject* parent = nullptr);
    ~SerialBase() override;

    // Why the port is not usable: it did not open, or the line broke under a write (the device went away).
    struct Failure {
        enum Kind { None, NoName, NotADevice, Missing, Permission, Busy, Settings, Broken, Other };
        Kind kind = None;
        int error = 0;      // the system's errno
        QString path;       // the device path tried, when there was one
        QString group;      // Permission: the group whose members may open the device, when there is one
        QString user;       // Permission: who was refused
        bool operator==(const Failure& o) const
        {
            return kind == o.kind && error == o.error && path == o.path && group == o.group;
        }
        bool operator!=(const Failure& o) const { return !(*this == o); }
    };

    bool isOpen() const { return m_open.load(); }
    const Failure& failure() const { return m_failure; }
    // The failure of the port `portName` in one sentence: translated for the screen, as written for the log.
    static QString describe(const QString& portName, const Failure& failure, bool translated);
    // Whether trying the same settings again may succeed (the device may come back, be freed or be allowed; a
    // name or line settings it refuses stay refused).
    static bool mayComeBack(const Failure& failure);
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

    // Tests: the errno the next opens fail with, 0 to open as the system does (a test as root cannot be
    // refused a device by its permissions).
    using OpenFault = std::function<int(const QString& path)>;
    static void setOpenFault(OpenFault fault);

private:
    bool open();
    bool drain();
    void fail(Failure::Kind kind, int error, const QString& path);

    int m_fd = -1;
    const SerialSettings m_settings;
    std::atomic<bool> m_open{false};
    Failure m_failure;
};

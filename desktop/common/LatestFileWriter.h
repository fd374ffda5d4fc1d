#pragma once
// Writes whole files (FileHelpers::writeWhole: temporary file, fsync, rename, folder fsync) on a thread of its
// own, so that the thread that made the text never waits for the disk.
//
// One write at a time, in the order the texts were given. A text given for the file of the last text still
// waiting takes that one's place: the newest text wins over one whose write has not begun, and no text is ever
// renamed over one given after it.
#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <thread>

class LatestFileWriter {
public:
    // Called on the writer's thread once a text is on the disk (written) or could not be put there (`error`
    // says why; the file keeps what it held). Not called for a text that a newer one replaced.
    using Told = std::function<void(const QString& path, bool written, const QString& error)>;

    explicit LatestFileWriter(Told told = {});
    // Writes what is still waiting, for at most kEndWaitMs. A write the disk holds longer is left to end with
    // the process: the thread keeps what it uses, so nothing is freed under it.
    ~LatestFileWriter();
    LatestFileWriter(const LatestFileWriter&) = delete;
    LatestFileWriter& operator=(const LatestFileWriter&) = delete;

    static constexpr int kEndWaitMs = 2000;

    // Any thread; returns at once.
    void write(const QString& path, const QByteArray& text);
    // Waits until every text given before the call is written, failed or replaced; false when `timeoutMs`
    // passed first.
    bool waitForWritten(int timeoutMs);

private:
    struct Shared;
    static void run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

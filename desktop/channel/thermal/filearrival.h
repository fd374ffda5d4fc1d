#pragma once
// Watches for a file that is not there (a detector model the user has yet to put in) until it is, and then
// tells its owner once. Each look is made on a link thread, since a look at a disk may wait for it, and
// answered on the owner's (GUI) thread. Threads: the owner's thread only.
#include <QObject>
#include <QString>

#include <functional>

class QTimer;

class FileArrival : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 2000;

    explicit FileArrival(QObject* parent = nullptr);
    // Looks every intervalMs from now; `arrived` runs once, when a look finds the file. Replaces any watch.
    void watch(const QString& path, std::function<void()> arrived, int intervalMs = kIntervalMs);
    void stop();
    bool watching() const;

private:
    void look();

    QTimer* m_timer = nullptr;
    QString m_path;
    std::function<void()> m_arrived;
    int m_watch = 0;         // counts the watches: a look's answer of an earlier one is dropped
    bool m_looking = false;  // a look is under way
};

#pragma once
// The process-wide alarm-output dispatcher with its own thread. Callers post, remove or clear keys
// per output type (0 light, 1 SMS, 2 sound); the outputs themselves come with the screening work.
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class AlarmOutEventLoop {
public:
    static std::shared_ptr<AlarmOutEventLoop> instance();
    ~AlarmOutEventLoop();

    void post(int type, const QString& key);
    void remove(int type, const QString& key);
    void clear(int type);
    QStringList keys(int type) const;

private:
    AlarmOutEventLoop();
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::map<int, QStringList> m_keys;
    bool m_stop = false;
    bool m_changed = false;
    std::thread m_thread;
};

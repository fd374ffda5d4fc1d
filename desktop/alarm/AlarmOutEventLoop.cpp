#include "AlarmOutEventLoop.h"

std::shared_ptr<AlarmOutEventLoop> AlarmOutEventLoop::instance()
{
    static std::once_flag once;
    static std::shared_ptr<AlarmOutEventLoop> loop;
    std::call_once(once, [] { loop.reset(new AlarmOutEventLoop); });
    return loop;
}

AlarmOutEventLoop::AlarmOutEventLoop() : m_thread([this] { run(); }) {}

AlarmOutEventLoop::~AlarmOutEventLoop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_cond.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void AlarmOutEventLoop::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        m_cond.wait(lock, [this] { return m_stop || m_changed; });
        m_changed = false;
        // The light, sound and SMS outputs attach here.
    }
}

void AlarmOutEventLoop::post(int type, const QString& key)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QStringList& l = m_keys[type];
        if (!l.contains(key))
            l.append(key);
        m_changed = true;
    }
    m_cond.notify_all();
}

void AlarmOutEventLoop::remove(int type, const QString& key)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_keys[type].removeAll(key);
        m_changed = true;
    }
    m_cond.notify_all();
}

void AlarmOutEventLoop::clear(int type)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_keys[type].clear();
        m_changed = true;
    }
    m_cond.notify_all();
}

QStringList AlarmOutEventLoop::keys(int type) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_keys.find(type);
    return it == m_keys.end() ? QStringList() : it->second;
}

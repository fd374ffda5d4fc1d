#pragma once
// The one place that switches the alarm outputs. Callers add or remove keys in per-output lists;
// the dispatcher's own thread recomputes every output from a snapshot of the lists whenever one
// changed: an output is on while its list holds a key. Posters hold the dispatcher's mutex only to
// change a list: the outputs are driven outside it, so a stuck serial line or a slow sound request
// never holds a camera frame thread.
//
// Output types: 0 the alarm light (source names), 1 SMS (message texts, handed to the sender once,
// then dropped from the list), 2 the alarm sound (keys "<source>_<level>": the highest level plays,
// at least 1). Other types keep their keys and drive nothing.
#include "AlarmOutputs.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class Eelight;

enum AlarmOutputType { AlarmOutputLight = 0, AlarmOutputSms = 1, AlarmOutputSound = 2 };

class AlarmOutEventLoop : public QObject {
    Q_OBJECT
public:
    // The process-wide dispatcher over the process-wide light and the alarm sound files under
    // Storage/Local; created once, on first use.
    static std::shared_ptr<AlarmOutEventLoop> instance();

    // Any output may be empty. Without an SMS output the texts stay in their list.
    AlarmOutEventLoop(std::shared_ptr<Eelight> light, std::unique_ptr<AlarmSoundOutput> sound,
                      std::unique_ptr<AlarmSmsOutput> sms);
    // Joins the thread, then switches the light and the sound off: no alarm is left showing once the
    // program has ended in order.
    ~AlarmOutEventLoop() override;

    // Adds the key unless the list holds it (exact text); wakes the thread in either case. `mutesSeen`: the
    // mutes() the alarm was judged with; a mute since has silenced it, and the key is not added (false).
    bool post(int type, const QString& key, int mutesSeen = -1);
    // Removes the key's first occurrence; a key not listed changes nothing and wakes nobody.
    void remove(int type, const QString& key);
    // Empties an existing list; an absent one stays absent and nobody is woken.
    void clear(int type);
    // Switches the light and the sound off (empties their lists) and counts the mute: the channels keep the
    // alarms under way silent until each ends (RoiManager::measureAll), a new alarm sounds again.
    void mute();
    int mutes() const { return m_mutes.load(); }
    QStringList keys(int type) const;

    // Waits until every change made so far has reached the outputs; false on time-out (tests, benchmarks).
    bool waitIdle(int timeoutMs) const;

    // The sound level of a list of sound keys: the largest second "_" part read as a number, at least 1.
    static int soundLevel(const QStringList& keys);

private:
    void run();
    void drive(const std::map<int, QStringList>& lists, const QStringList& texts);
    void markChangedLocked();

    std::map<int, QStringList> m_keys;
    std::condition_variable m_wake;
    mutable std::condition_variable m_idle;
    mutable std::mutex m_mutex;
    bool m_stopping = false;
    bool m_pending = false;
    bool m_driving = false;
    std::atomic<int> m_mutes{0};
    std::shared_ptr<Eelight> m_light;
    std::unique_ptr<AlarmSoundOutput> m_sound;
    std::unique_ptr<AlarmSmsOutput> m_sms;
    std::thread m_thread;
};

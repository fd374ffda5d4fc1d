/*
 * Turns lists of alarm keys into light, SMS and sound output on one worker thread. Callers change
 * m_keys under m_mutex and set m_pending; run() wakes, copies the lists, releases the mutex and
 * lets drive() bring each output in line with its list. Changes that arrive while it is driving
 * set m_pending again and are picked up together in the next round.
 */
#include "AlarmOutEventLoop.h"

#include "AppSettings.h"
#include "Eelight.h"
#include "HttpSms.h"
#include "Installation.h"
#include "SoundPlayer.h"
#include "Util.h"

#include <algorithm>
#include <chrono>

std::shared_ptr<AlarmOutEventLoop> AlarmOutEventLoop::instance()
{
    static std::once_flag once;
    static std::shared_ptr<AlarmOutEventLoop> loop;
    std::call_once(once, [] {
        // An installed program without sounds of the user's own plays the installation's.
        const QString level1 = Installation::dataOrShared(Util::joinPath({"Storage", "Local", "alarm.WAV"}));
        const QString other = Installation::dataOrShared(Util::joinPath({"Storage", "Local", "alarm2.WAV"}));
        // The settings are read once, when the loop is first made; the recipients are filled
        // before the sender gets its pointer to them.
        const AppSettings& settings = AppSettings::instance();
        SmsRecipients::instance().set(settings.notifyPhones);
        SmsGateway gateway{settings.smsGatewayAddr, settings.smsUser, settings.smsPassword};
        loop = std::make_shared<AlarmOutEventLoop>(
            Eelight::instance(), std::make_unique<SoundPlayerController>(level1, other, nullptr),
            std::make_unique<HttpSmsController>(gateway, &SmsRecipients::instance()));
    });
    return loop;
}

AlarmOutEventLoop::AlarmOutEventLoop(std::shared_ptr<Eelight> light, std::unique_ptr<AlarmSoundOutput> sound,
                                     std::unique_ptr<AlarmSmsOutput> sms)
    : QObject(nullptr), m_light(std::move(light)), m_sound(std::move(sound)), m_sms(std::move(sms))
{
    m_thread = std::thread([this] { run(); });
}

AlarmOutEventLoop::~AlarmOutEventLoop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        // The worker's wait tests m_pending alone, so m_stopping by itself would leave it asleep
        // and the join below would hang.
        m_pending = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (m_light)
        m_light->stop();
    if (m_sound)
        m_sound->stop();
    m_sms.reset();
    m_sound.reset();
}

void AlarmOutEventLoop::markChangedLocked()
{
    m_pending = true;
    // The caller holds m_mutex. One notification is enough, as run() is the only waiter on m_wake.
    m_wake.notify_one();
}

bool AlarmOutEventLoop::post(int type, const QString& key, int mutesSeen)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Under the lock mute() counts with: a key judged before a mute never outlives it.
    if (mutesSeen >= 0 && mutesSeen != m_mutes.load())
        return false;
    // Creates the list on a type's first post; until then drive() never sees that type and leaves
    // its output alone.
    QStringList& list = m_keys[type];
    if (!list.contains(key))
        list.append(key);
    markChangedLocked();
    return true;
}

void AlarmOutEventLoop::remove(int type, const QString& key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_keys.find(type);
    if (it == m_keys.end() || !it->second.removeOne(key))
        return;
    markChangedLocked();
}

void AlarmOutEventLoop::clear(int type)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_keys.find(type);
    if (it == m_keys.end())
        return;
    // The emptied list stays in the map: drive() switches an output off on finding its list empty,
    // so erasing the entry would leave the light or sound on.
    it->second.clear();
    markChangedLocked();
}

void AlarmOutEventLoop::mute()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counted with the lists emptied, so a channel that reads the new count finds its keys gone.
    ++m_mutes;
    // SMS is left out, so texts already waiting are still sent.
    for (const int type : {int(AlarmOutputLight), int(AlarmOutputSound)}) {
        auto it = m_keys.find(type);
        if (it != m_keys.end())
            it->second.clear();
    }
    markChangedLocked();
}

QStringList AlarmOutEventLoop::keys(int type) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_keys.find(type);
    return it == m_keys.end() ? QStringList() : it->second;
}

bool AlarmOutEventLoop::waitIdle(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Both flags are needed: m_pending is cleared when the snapshot is taken, and m_driving covers
    // the time until the outputs have been called.
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return m_stopping || (!m_pending && !m_driving); });
}

int AlarmOutEventLoop::soundLevel(const QStringList& keys)
{
    // Starting at 1 gives the floor: "cam_3" and "door_2" yield 3, while "cam" alone or "cam_x"
    // yields 1.
    int level = 1;
    for (const QString& key : keys) {
        const QStringList parts = key.split(QLatin1Char('_'));
        if (parts.size() > 1)
            level = std::max(level, parts.at(1).toInt()); // no number reads 0
    }
    return level;
}

void AlarmOutEventLoop::run()
{
    for (;;) {
        std::map<int, QStringList> lists;
        QStringList texts;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_driving = false;
            m_idle.notify_all();
            m_wake.wait(lock, [this] { return m_pending; });
            // Cleared under the same lock that guards the copy, so a later change sets it again
            // and the next wait returns at once.
            m_pending = false;
            if (m_stopping)
                return;
            lists = m_keys;
            // Texts leave the list as they are handed over, so none is sent twice or lost.
            auto sms = m_keys.find(AlarmOutputSms);
            if (m_sms && sms != m_keys.end()) {
                // The snapshot was copied before this swap and still holds the texts, so drive()
                // sends from texts and not from its list.
                texts.swap(sms->second);
            }
            m_driving = true;
        }
        drive(lists, texts);
    }
}

void AlarmOutEventLoop::drive(const std::map<int, QStringList>& lists, const QStringList& texts)
{
    // A change to one list drives all of them again, so start() and play() are repeated for
    // outputs already on; the light ignores start() while lit.
    for (const auto& [type, list] : lists) {
        switch (type) {
        case AlarmOutputLight:
            if (!m_light)
                break;
            if (list.isEmpty())
                m_light->stop();
            else
                m_light->start();
            break;
        case AlarmOutputSms:
            if (m_sms && !texts.isEmpty())
                m_sms->send(texts);
            break;
        case AlarmOutputSound:
            if (!m_sound)
                break;
            if (list.isEmpty())
                m_sound->stop();
            else
                m_sound->play(soundLevel(list));
            break;
        default:
            break;
        }
    }
}

#include "Eelight.h"

#include "SerialBase.h"
#include "Util.h"
#include "zidevu/Logger.h"

#include <chrono>
#include <thread>

const char* const Eelight::kStop = "01 10 00 1A 00 01 00 0F D8";
const char* const Eelight::kStart = "01 10 00 1A 00 01 01 CE 18";
const char* const Eelight::kValue2 = "01 10 00 1A 00 01 02 8E 19";
const char* const Eelight::kValue3 = "01 10 00 1A 00 01 03 4F D9";
const char* const Eelight::kValue4 = "01 10 00 1A 00 01 04 0E 1B";
const char* const Eelight::kValue5 = "01 10 00 1A 00 01 05 CF DB";

std::shared_ptr<Eelight> Eelight::instance()
{
    static std::once_flag once;
    static std::shared_ptr<Eelight> light;
    std::call_once(once, [] { light = std::make_shared<Eelight>(); });
    return light;
}

Eelight::Eelight() : QObject(nullptr) {}

Eelight::~Eelight()
{
    stop();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_port.reset();
}

QByteArray Eelight::frameBytes(const char* frame)
{
    return Util::hexToBytes(QString::fromLatin1(frame), QLatin1Char(' '));
}

bool Eelight::writeLocked(const char* frame)
{
    const QByteArray bytes = frameBytes(frame);
    return m_port->write(bytes.constData(), bytes.size());
}

bool Eelight::open(const SerialSettings& settings)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_port && m_port->isOpen()) {
        if (m_port->sameSettings(settings))
            return true;
        writeLocked(kStop);
        m_port->flush();
    }
    m_port.reset();
    m_lit = false;
    auto port = std::make_shared<SerialBase>(settings);
    if (!port->isOpen())
        return false;
    m_port = std::move(port);
    // The light keeps whatever an earlier run left it at (a killed run leaves it lit): it is set to what this
    // run knows, dark until an alarm.
    if (writeLocked(kStop))
        m_port->flush();
    return true;
}

void Eelight::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_port && m_port->isOpen()) {
        writeLocked(kStop);
        m_port->flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_port.reset();
    m_lit = false;
}

void Eelight::start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_lit || !m_port || !m_port->isOpen())
        return;
    m_lit = writeLocked(kStart);
    if (m_lit)
        zidevu::logInfo("EELight started.");
}

void Eelight::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_lit || !m_port || !m_port->isOpen())
        return;
    m_lit = !writeLocked(kStop);
    if (!m_lit)
        zidevu::logInfo("EELight stopped.");
}

bool Eelight::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_port && m_port->isOpen();
}

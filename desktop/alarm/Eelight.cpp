#include "Eelight.h"

#include "MySignal.h"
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
    {
        std::lock_guard<std::mutex> lock(m_requestMutex);
        m_ending = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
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

void Eelight::setStateLocked(const QString& port, const SerialBase::Failure& failure)
{
    std::lock_guard<std::mutex> state(m_stateMutex);
    m_problemPort = port;
    m_failure = failure;
    m_open = m_port && m_port->isOpen();
}

void Eelight::tellLocked(const QString& port, const SerialBase::Failure& failure)
{
    setStateLocked(port, failure);
    if (failure == m_told)
        return;
    const bool wasBad = m_told.kind != SerialBase::Failure::None;
    m_told = failure;
    if (failure.kind != SerialBase::Failure::None)
        zidevu::logWarn("%s", SerialBase::describe(port, failure, false).toUtf8().constData());
    else if (wasBad)
        zidevu::logInfo("The alarm light on %s works again.", port.toUtf8().constData());
    else
        return;  // a light that worked from the start is no news
    // Queued: a receiver on the calling thread may ask the light, whose mutex is held here. Worded on the GUI
    // thread, in the language it has then (the light opens before the translations are installed).
    QMetaObject::invokeMethod(
        mySignal,
        [port, failure] { emit mySignal->signalAlarmLightChanged(port, SerialBase::describe(port, failure, true)); },
        Qt::QueuedConnection);
}

bool Eelight::openWantedLocked()
{
    const QString name = m_wanted->portName;
    auto port = std::make_shared<SerialBase>(*m_wanted);
    if (!port->isOpen()) {
        const SerialBase::Failure failure = port->failure();
        tellLocked(name, failure);
        m_retryable = SerialBase::mayComeBack(failure);
        if (m_retryable)
            startThread();
        return false;
    }
    m_port = std::move(port);
    // The light keeps whatever an earlier run left it at (a killed run leaves it lit): it is set to what this
    // run knows, dark until an alarm.
    if (writeLocked(kStop))
        m_port->flush();
    tellLocked(name, SerialBase::Failure());
    return true;
}

void Eelight::dropBrokenLocked()
{
    if (!m_port || m_port->failure().kind != SerialBase::Failure::Broken)
        return;
    const SerialBase::Failure failure = m_port->failure();
    m_port.reset();
    m_lit = false;
    tellLocked(m_wanted ? m_wanted->portName : QString(), failure);
    m_retryable = true;
    startThread();
}

void Eelight::startThread()
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    startThreadRequestLocked();
}

void Eelight::startThreadRequestLocked()
{
    // The light's end (which stops it, and may find the line broken) starts nothing it would not join.
    if (!m_ending && !m_thread.joinable())
        m_thread = std::thread([this] { run(); });
}

void Eelight::run()
{
    auto retryAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRetryMs);
    for (;;) {
        std::optional<Request> request;
        {
            // The light's mutex is not held while waiting: a request is queued without waiting for the port.
            std::unique_lock<std::mutex> queue(m_requestMutex);
            m_wake.wait_until(queue, retryAt, [this] { return m_ending || !m_requests.empty(); });
            if (m_ending)
                return;
            if (!m_requests.empty()) {
                request = std::move(m_requests.front());
                m_requests.pop_front();
            }
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!request) {
            retryAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRetryMs);
            retryLocked();
            continue;
        }
        bool opened = true;
        if (request->open)
            opened = openLocked(*request->open);
        else
            closeLocked();
        // A port that has just failed is given the whole period before it is tried again.
        if (request->open && !opened)
            retryAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRetryMs);
        if (request->answer)
            // After what the request told (queued the same way), on the GUI thread.
            QMetaObject::invokeMethod(
                mySignal, [answer = std::move(request->answer), opened] { answer(opened); }, Qt::QueuedConnection);
    }
}

void Eelight::retryLocked()
{
    // A name refused as no device stays refused: only a port that may come back is tried.
    if (!m_wanted || !m_retryable || (m_port && m_port->isOpen()))
        return;
    if (openWantedLocked() && m_alarm)
        lightLocked();
}

void Eelight::lightLocked()
{
    m_lit = writeLocked(kStart);
    if (m_lit)
        zidevu::logInfo("EELight started.");
    else
        dropBrokenLocked();
}

void Eelight::openLater(const SerialSettings& settings, Opened answer)
{
    queue({settings, std::move(answer)});
}

void Eelight::closeLater(std::function<void()> answer)
{
    Request request;
    if (answer)
        request.answer = [answer = std::move(answer)](bool) { answer(); };
    queue(std::move(request));
}

void Eelight::queue(Request request)
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    m_requests.push_back(std::move(request));
    startThreadRequestLocked();
    m_wake.notify_all();
}

bool Eelight::open(const SerialSettings& settings)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return openLocked(settings);
}

bool Eelight::openLocked(const SerialSettings& settings)
{
    if (m_port && m_port->isOpen()) {
        if (m_port->sameSettings(settings))
            return true;
        writeLocked(kStop);
        m_port->flush();
    }
    m_port.reset();
    m_lit = false;
    m_alarm = false;
    m_wanted = settings;
    return openWantedLocked();
}

void Eelight::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    closeLocked();
}

void Eelight::closeLocked()
{
    if (m_port && m_port->isOpen()) {
        writeLocked(kStop);
        m_port->flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_port.reset();
    m_lit = false;
    m_wanted.reset();
    m_retryable = false;
    setStateLocked(QString(), SerialBase::Failure());
    m_told = SerialBase::Failure();
}

void Eelight::start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_alarm = true;
    if (!m_lit && m_port && m_port->isOpen())
        lightLocked();
}

void Eelight::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_alarm = false;
    if (!m_lit || !m_port || !m_port->isOpen())
        return;
    m_lit = !writeLocked(kStop);
    if (!m_lit)
        zidevu::logInfo("EELight stopped.");
    else
        dropBrokenLocked();
}

QString Eelight::problem() const
{
    QString port;
    SerialBase::Failure failure;
    {
        std::lock_guard<std::mutex> state(m_stateMutex);
        port = m_problemPort;
        failure = m_failure;
    }
    return SerialBase::describe(port, failure, true);
}

bool Eelight::isOpen() const
{
    std::lock_guard<std::mutex> state(m_stateMutex);
    return m_open;
}

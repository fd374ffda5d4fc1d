#include "Eelight.h"

#include "Util.h"

#include <QSerialPort>
#include <QThread>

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
    std::call_once(once, [] { light.reset(new Eelight); });
    return light;
}

Eelight::~Eelight()
{
    close();
}

void Eelight::sendLocked(const char* frame)
{
    if (!m_port)
        return;
    m_port->write(Util::hexToBytes(QString::fromLatin1(frame), QLatin1Char(' ')));
    m_port->flush();
    m_port->waitForBytesWritten(100);
}

bool Eelight::open(const SerialSettings& s)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_port && m_port->isOpen()) {
        if (m_settings == s)
            return true;
        sendLocked(kStop);
    }
    m_port.reset();
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(s.portName);
    port->setBaudRate(s.baudRate);
    port->setDataBits(QSerialPort::DataBits(s.dataBits));
    port->setParity(QSerialPort::Parity(s.parity));
    port->setStopBits(QSerialPort::StopBits(s.stopBits));
    port->setFlowControl(QSerialPort::FlowControl(s.flowControl));
    if (s.portName.isEmpty() || !port->open(QIODevice::ReadWrite))
        return false;
    m_port = std::move(port);
    m_settings = s;
    return true;
}

void Eelight::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_port)
        return;
    sendLocked(kStop);
    QThread::msleep(20);
    m_port.reset();
}

bool Eelight::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_port && m_port->isOpen();
}

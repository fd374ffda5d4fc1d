/*
 * Turns alarm texts into GET requests to an SMS gateway and sends them from a worker thread.
 * HttpSmsController::send() applies the throttle on the caller's thread, copies the gateway and
 * the recipients into an SmsBatch and emits it; the queued signal brings it to
 * HttpSms::slotSend(), which builds one URL per text with the SmsText functions and starts the
 * exchange, whose result ends in sendFinished(). The two threads share no settings, as each batch
 * carries its own copies. The worker thread must have ended before the worker object is deleted.
 */
#include "HttpSms.h"

#include "HttpClient.h"
#include "HttpMessage.h"
#include "zidevu/Logger.h"

#include <QNetworkReply>
#include <QTextCodec>
#include <QUrl>

namespace SmsText {

// Compares with the ASCII digits instead of asking QChar::isDigit(), which also accepts digits of
// other scripts that toLatin1() in requestUrl() could not keep. "+123" passes; "+" alone, "1+2"
// and a number with blanks do not.
bool isValidPhone(const QString& phone)
{
    if (phone.isEmpty() || phone.size() > 20)
        return false;
    for (int i = 0; i < phone.size(); ++i) {
        const QChar c = phone.at(i);
        if (c == QLatin1Char('+') && i == 0 && phone.size() > 1)
            continue;
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Nothing is trimmed and duplicates stay. "A:123;B" yields 123 and one warning for "B"; a trailing
// ";" leaves an empty piece, which is warned about as well.
QStringList phonesOf(const QString& notifyPhones)
{
    QStringList phones;
    if (notifyPhones.isEmpty())
        return phones;
    for (const QString& piece : notifyPhones.split(QLatin1Char(';'))) {
        const QStringList parts = piece.split(QLatin1Char(':'));
        if (parts.size() != 2) {
            zidevu::logWarn("SMS recipient entry skipped: not a name and a phone.");
            continue;
        }
        if (!isValidPhone(parts[1])) {
            zidevu::logWarn("SMS recipient skipped: the phone number is not valid.");
            continue;
        }
        phones << parts[1];
    }
    return phones;
}

QByteArray toGbk(const QString& text, int* unmapped)
{
    QTextCodec* gbk = QTextCodec::codecForName("GBK");
    // Without the codec the text degrades to one "?" per UTF-16 unit, and all of them count as
    // unmapped, so requestUrl() still logs the loss.
    if (!gbk) {
        if (unmapped)
            *unmapped = text.size();
        return QByteArray(text.size(), '?');
    }
    QTextCodec::ConverterState state(QTextCodec::DefaultConversion);
    const QByteArray bytes = gbk->fromUnicode(text.constData(), text.size(), &state);
    if (unmapped)
        *unmapped = state.invalidChars;
    return bytes;
}

// Works on bytes, so the caller picks the encoding first: "+" (0x2B) becomes "%2B", and a two-byte
// GBK character with the bytes D6 D0 becomes "%D6%D0".
QByteArray percentEncode(const QByteArray& bytes)
{
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    // Three output bytes for each input byte is the worst case, so the appends below never
    // reallocate.
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        // Plain char may be signed; without the cast a byte from 0x80 up could be negative and
        // index outside kHex.
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out.append(ch);
        } else {
            out.append('%');
            out.append(kHex[c >> 4]);
            out.append(kHex[c & 0x0F]);
        }
    }
    return out;
}

QByteArray requestUrl(const SmsGateway& gateway, const QStringList& phones, const QString& text)
{
    const QUrl base(gateway.address, QUrl::StrictMode);
    const QString scheme = base.scheme().toLower();
    if (!base.isValid() || base.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QByteArray();
    QByteArray url = scheme.toLatin1() + "://" + QUrl::toAce(base.host());
    url += ':' + QByteArray::number(base.port(9008));
    url += "/servlet/UserServiceAPI?method=sendSMS&isLongSms=0&username=" + percentEncode(gateway.user.toUtf8());
    url += "&password=" + percentEncode(gateway.password.toUtf8());
    url += "&smstype=0&extenno=123&mobile=";
    QByteArrayList mobiles;
    // Each phone is encoded by itself and the commas are added afterwards, so they stay literal
    // separators. A leading "+" must go out as "%2B", since a bare "+" in a query is commonly read
    // as a blank.
    for (const QString& p : phones)
        mobiles << percentEncode(p.toLatin1());
    url += mobiles.join(',');
    url += "&content=";
    int unmapped = 0;
    // The text goes out as GBK, while the account and password above are UTF-8.
    url += percentEncode(toGbk(text, &unmapped));
    if (unmapped > 0)
        zidevu::logWarn("SMS text holds %d character(s) GBK cannot encode; sent as \"?\".", unmapped);
    return url;
}

} // namespace SmsText

SmsRecipients& SmsRecipients::instance()
{
    static SmsRecipients recipients;
    return recipients;
}

void SmsRecipients::set(const QString& notifyPhones)
{
    // Parsed before the lock is taken, so snapshot() on another thread waits only for the
    // assignment, not for the parsing and its warnings.
    const QStringList phones = SmsText::phonesOf(notifyPhones);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_phones = phones;
}

QStringList SmsRecipients::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_phones;
}

// The client is a child of this object, so the controller's moveToThread() takes it along to the
// worker thread.
HttpSms::HttpSms() : QObject(nullptr), m_client(new HttpClient(this))
{
}

void HttpSms::endExchanges()
{
    delete m_client;
    // The null pointer is what makes a later slotSend() return early.
    m_client = nullptr;
}

void HttpSms::slotSend(const SmsBatch& batch)
{
    if (!m_client)
        return;
    if (!batch.gateway.isConfigured()) {
        zidevu::logWarn("SMS gateway not configured; %d text(s) not sent.", int(batch.texts.size()));
        return;
    }
    if (batch.phones.isEmpty()) {
        zidevu::logWarn("No SMS recipient; %d text(s) not sent.", int(batch.texts.size()));
        return;
    }
    for (const QString& text : batch.texts) {
        const QByteArray url = SmsText::requestUrl(batch.gateway, batch.phones, text);
        if (url.isEmpty()) {
            zidevu::logError("Send sms fail, the gateway address is not an http(s) address.");
            // The address is the same for every text of the batch, so the remaining ones would
            // fail the same way.
            return;
        }
        HttpRequest request;
        // The bytes are already percent-encoded. QUrl leaves escapes that are not valid UTF-8 as
        // they stand, which keeps the GBK text intact.
        request.url = QUrl::fromEncoded(url, QUrl::TolerantMode);
        request.logName = "Send sms";
        request.keepBody = false;
        // A result of 0 ends the batch: texts already started go on, the rest are not tried.
        if (m_client->start(std::move(request), [this](HttpReply& reply) { sendFinished(reply); }) == 0) {
            zidevu::logError("Send sms fail, errcode: unknown");
            return;
        }
    }
}

void HttpSms::sendFinished(const HttpReply& reply)
{
    if (reply.error != QNetworkReply::NoError)
        zidevu::logError("Send sms fail, errorcode: '%d' (%s).", reply.error, httpFailureWords(reply).constData());
    emit replied(reply.error);
}

HttpSmsController::HttpSmsController(SmsGateway gateway, SmsRecipients* recipients, Clock clock)
    : QObject(nullptr), m_worker(new HttpSms), m_recipients(recipients), m_clock(std::move(clock)),
      m_gateway(std::move(gateway))
{
    // A queued signal copies its arguments through the meta-type system, so SmsBatch must be
    // registered before the first emit.
    qRegisterMetaType<SmsBatch>("SmsBatch");
    if (!m_clock)
        m_clock = [] { return std::chrono::steady_clock::now(); };
    if (!m_gateway.isConfigured())
        zidevu::logWarn("SMS gateway not configured; the SMS output stays idle.");
    m_worker->moveToThread(&m_thread);
    // The signal belongs to the worker but is emitted from the thread calling send(). The
    // automatic connection compares that thread with the worker's and queues the call.
    connect(m_worker, &HttpSms::signalSend, m_worker, &HttpSms::slotSend);
    // QThread emits finished from the ending thread itself, so a direct call still runs there.
    connect(&m_thread, &QThread::finished, m_worker, [worker = m_worker] { worker->endExchanges(); },
            Qt::DirectConnection);
    m_thread.start(QThread::InheritPriority);
}

HttpSmsController::~HttpSmsController()
{
    m_thread.end();
    // The dispatcher that owns us can outlive the Qt application, when a deferred delete would never run.
    delete m_worker;
}

void HttpSmsController::setGateway(const SmsGateway& gateway)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gateway = gateway;
}

void HttpSmsController::send(const QStringList& texts)
{
    SmsBatch batch;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto now = m_clock();
        // m_everSent lets the first batch through whatever the clock reads, as m_lastBatch starts
        // at the clock's zero. The limit is inclusive: with a period of 300000 ms a batch exactly
        // 300000 ms after the last is dropped, one at 300001 ms passes.
        if (m_everSent && now - m_lastBatch <= kPeriod)
            return;
        m_everSent = true;
        // The period starts here, before the worker has looked at the batch.
        m_lastBatch = now;
        batch.gateway = m_gateway;
    }
    // Taken after m_mutex is released, so the controller's lock and the recipients' lock are never
    // held together.
    batch.phones = m_recipients ? m_recipients->snapshot() : QStringList();
    batch.texts = texts;
    emit m_worker->signalSend(batch);
}

#pragma once
// The SMS output of the alarm dispatcher: one GET request to the gateway per text, all recipients in
// one request. `HttpSmsController` owns the worker thread and lets a batch through at most once per
// throttle period; `HttpSms` builds and sends the requests on that thread.
//
// The gateway (address, account, password) has no built-in value: until it is configured the sender
// drops every batch with a warning. The recipients reach the worker as a snapshot taken with the batch.
// Neither the request URL nor the network's error texts are logged: the URL carries the password. The
// requests go through the program's HTTP client on the worker thread, with its bounds (a header block of at
// most 64 KiB, the transfer and total times); the gateway's reply body is read and dropped.
#include "AlarmOutputs.h"
#include "WorkerThread.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <mutex>

class HttpClient;
struct HttpReply;

struct SmsGateway {
    QString address;  // "http://host[:port]" or "https://..."; port 9008 when none is given
    QString user;
    QString password; // clear, memory only
    bool isConfigured() const { return !address.isEmpty() && !user.isEmpty() && !password.isEmpty(); }
};

struct SmsBatch {
    SmsGateway gateway;
    QStringList phones;
    QStringList texts;
};
Q_DECLARE_METATYPE(SmsBatch)

namespace SmsText {
// Digits with at most one leading "+", 1 to 20 characters.
bool isValidPhone(const QString& phone);
// The phones of "name:phone;name:phone". Pieces that are not exactly name and phone, and phones
// that are not valid, are skipped with a warning.
QStringList phonesOf(const QString& notifyPhones);
// GBK bytes; a character GBK cannot hold becomes "?" and `unmapped` counts them.
QByteArray toGbk(const QString& text, int* unmapped = nullptr);
// Every byte but ASCII letters, digits and "-._~" as "%XX" (upper-case hexadecimal).
QByteArray percentEncode(const QByteArray& bytes);
// The full request for one text; empty when the gateway address is not an http(s) URL.
QByteArray requestUrl(const SmsGateway& gateway, const QStringList& phones, const QString& text);
} // namespace SmsText

// The recipients the sender uses, set from the GUI thread (start-up and the recipients page).
class SmsRecipients {
public:
    static SmsRecipients& instance();
    void set(const QString& notifyPhones);
    QStringList snapshot() const;

private:
    mutable std::mutex m_mutex;
    QStringList m_phones;
};

class HttpSms : public QObject {
    Q_OBJECT
public:
    HttpSms();

signals:
    void signalSend(const SmsBatch& batch);
    // One per reply (tests); error is the network error code, 0 for success.
    void replied(int error);

public slots:
    void slotSend(const SmsBatch& batch);

public:
    // Abandons the requests in flight and ends the client, on the worker thread as it finishes: the client's
    // sockets and timers are that thread's. Texts handed over later are dropped.
    void endExchanges();

private:
    // Logs a failure with its code (a QNetworkReply::NetworkError value) and why.
    void sendFinished(const HttpReply& reply);

    HttpClient* m_client;
};

class HttpSmsController : public QObject, public AlarmSmsOutput {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kPeriod{300000};

    // `recipients` must outlive the controller; `clock` is the steady clock unless a test gives one.
    HttpSmsController(SmsGateway gateway, SmsRecipients* recipients, Clock clock = nullptr);
    ~HttpSmsController() override;

    void setGateway(const SmsGateway& gateway);
    // Hands the texts to the worker at most once per period; texts inside the period are dropped.
    void send(const QStringList& texts) override;

    HttpSms* worker() const { return m_worker; }

private:
    WorkerThread m_thread;
    HttpSms* m_worker;
    SmsRecipients* m_recipients;
    Clock m_clock;
    std::mutex m_mutex;
    SmsGateway m_gateway;
    bool m_everSent = false;
    std::chrono::steady_clock::time_point m_lastBatch{};
};

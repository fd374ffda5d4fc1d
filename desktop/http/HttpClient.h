#pragma once
// HttpClient: the program's HTTP client, on libcurl. One object serves one thread: it lives there, is called
// only there, and drives its exchanges from that thread's event loop (one curl multi handle, whose sockets and
// timer are watched by the loop), so any number of exchanges run side by side and none holds the thread.
// The exchanges of one client share its connections: a connection kept alive by a host is used again by the
// next exchange with that host.
//
// Each exchange keeps the bounds of its request (HttpRequest) and ends in one of three ways: its `done` gets
// the reply (whatever its status), or a failure with the error code a QNetworkReply would give, or the
// exchange is abandoned without a word. A bound that ends an exchange is logged with its reason, naming the
// request's log name; so is a refused certificate (once per change of reason) and a reply cut short.
//
// As every libcurl program, the client takes its proxy from the environment: http_proxy (for http), https_proxy
// or HTTPS_PROXY (for https), all_proxy, and no_proxy for the hosts reached directly (HttpProxy); a failure of
// the proxy names it. A redirect is a failure, never followed. No exchange, and no end of one, waits for a
// name lookup past its time-out: a lookup still running is left to end on its own.
#include "HttpMessage.h"

#include <QHash>
#include <QObject>

#include <functional>

class HttpExchange;
class QTimer;

class HttpClient : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(HttpReply&)>;

    explicit HttpClient(QObject* parent = nullptr);
    // Ends the exchanges still running without a word.
    ~HttpClient() override;

    // Starts an exchange; `done` runs once, on this thread, after start() has returned, unless the exchange
    // is abandoned first. 0 when no exchange could be made (nothing runs then).
    quint64 start(HttpRequest request, Done done);
    // Ends the exchange without calling its `done`; an id that has ended already is ignored.
    void abandon(quint64 id);

    // The exchanges running now.
    int running() const { return int(m_exchanges.size()); }

private:
    friend class HttpExchange;
    struct Glue; // curl's callbacks
    friend struct Glue;

    // Ends a running exchange: out of the multi handle, its `done` told (with `code`, a CURLcode), deleted.
    void conclude(HttpExchange* exchange, int code);
    // curl's work on one socket (`events`: curl's CURL_CSELECT_ bits) or on its timer.
    void onSocket(int fd, int events);
    void onTimer();
    // Reads what the multi handle has finished and concludes those exchanges.
    void collect();

    void* m_multi = nullptr; // the curl multi handle
    QTimer* m_timer;
    QHash<quint64, HttpExchange*> m_exchanges;
    quint64 m_nextId = 1;
};

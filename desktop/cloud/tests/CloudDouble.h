#pragma once
// A loopback stand-in for the cloud platform: a small HTTP/1.1 server on 127.0.0.1, plain or TLS, whose
// replies a test chooses per request. It records every request it read and counts its connections; it closes
// each connection after its reply unless it keeps them alive.
#include "EventWait.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <sys/socket.h>
#include <functional>
#include <memory>

struct DoubleRequest {
    QByteArray method;
    QByteArray target;               // path and query as sent
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

struct DoubleReply {
    enum Mode { Normal, Silent, Endless, Drip, Trickle, Cut };
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Mode mode = Normal;
    // Normal: filler header lines of fillerLineBytes each (one line when it is the larger) before the
    // reply's own headers, about fillerHeaderBytes in all (-1: without end), sent at full speed.
    qint64 fillerHeaderBytes = 0;
    qint64 fillerLineBytes = 100;
    int dripMs = 200;  // Drip: one byte of a never-ending body this often; Trickle: one piece this often
    int pieces = 1;      // Trickle: the body in this many pieces, the connection closed after the last
    int stallAfter = -1; // Trickle: silence for good after this many pieces (-1: never)
    // Cut: the body announced as this many bytes (-1: no length, the body runs to the close), then the
    // connection ended, over TLS with its close notice or without one.
    qint64 announced = -1;
    bool closeNotify = true;
};

// A Normal reply as the socket drains, in pieces made as they are sent: a long header block or a large body
// costs the double no copy of its own.
class DoubleStream {
public:
    DoubleStream(const DoubleReply& r, bool keepAlive)
        : m_body(r.body), m_fillerLeft(r.fillerHeaderBytes), m_lineBytes(r.fillerLineBytes)
    {
        m_head = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\n";
        for (const auto& h : r.headers)
            m_tail += h.first + ": " + h.second + "\r\n";
        m_tail += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        m_tail += keepAlive ? "\r\n" : "Connection: close\r\n\r\n";
    }
    // The next piece of at most `max` bytes; empty at the end.
    QByteArray next(int max)
    {
        QByteArray out = std::move(m_head);
        m_head.clear();
        while (out.size() < max && (m_inLine || m_fillerLeft != 0)) {
            if (!m_inLine) {
                const QByteArray prefix = "X-Filler-" + QByteArray::number(m_lines++) + ": ";
                out += prefix;
                m_fill = std::max<qint64>(1, m_lineBytes - prefix.size() - 2);
                if (m_fillerLeft > 0)
                    m_fillerLeft = std::max<qint64>(0, m_fillerLeft - (prefix.size() + m_fill + 2));
                m_inLine = true;
            }
            const qint64 n = std::min<qint64>(m_fill, max - out.size());
            out.append(int(std::max<qint64>(0, n)), 'a');
            m_fill -= std::max<qint64>(0, n);
            if (m_fill == 0) {
                out += "\r\n";
                m_inLine = false;
            }
        }
        if (out.size() < max && !m_inLine && m_fillerLeft == 0) {
            out += std::move(m_tail);
            m_tail.clear();
            const int n = std::min<int>(max - out.size(), m_body.size() - m_sent);
            out += m_body.mid(m_sent, n);
            m_sent += n;
        }
        return out;
    }
    int lines() const { return m_lines; }

private:
    QByteArray m_head, m_tail;
    QByteArray m_body;
    int m_sent = 0;
    qint64 m_fillerLeft;
    qint64 m_lineBytes;
    qint64 m_fill = 0;
    bool m_inLine = false;
    int m_lines = 0;
};

class CloudDouble : public QTcpServer {
public:
    std::function<DoubleReply(const DoubleRequest&)> route;
    QList<DoubleRequest> requests;
    int dripsEnded = 0;  // dripping or trickling replies whose connection ended
    int connections = 0; // connections accepted
    bool keepAlive = false; // Normal replies leave the connection open for the next request

    bool startPlain() { return listen(QHostAddress(QStringLiteral("127.0.0.1")), 0); }
    bool startTls(const QString& certFile, const QString& keyFile)
    {
        QFile c(certFile), k(keyFile);
        if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly))
            return false;
        m_cert = QSslCertificate(c.readAll(), QSsl::Pem);
        m_key = QSslKey(k.readAll(), QSsl::Rsa, QSsl::Pem);
        m_tls = true;
        return !m_cert.isNull() && !m_key.isNull() && startPlain();
    }
    // Ends every connection at once, as a platform that restarts does.
    void dropConnections()
    {
        for (QSslSocket* s : findChildren<QSslSocket*>())
            s->abort();
    }
    int count(const QByteArray& pathPrefix) const
    {
        int n = 0;
        for (const auto& r : requests)
            n += r.target.startsWith(pathPrefix) ? 1 : 0;
        return n;
    }

protected:
    void incomingConnection(qintptr fd) override
    {
        auto* s = new QSslSocket(this);
        if (!s->setSocketDescriptor(fd)) {
            delete s;
            return;
        }
        ++connections;
        auto* buffer = new QByteArray;
        connect(s, &QObject::destroyed, [buffer] { delete buffer; });
        connect(s, &QSslSocket::readyRead, s, [this, s, buffer] { onData(s, *buffer); });
        connect(s, &QSslSocket::disconnected, s, &QObject::deleteLater);
        if (m_tls) {
            s->setLocalCertificate(m_cert);
            s->setPrivateKey(m_key);
            connect(s, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), s,
                    [s](const QList<QSslError>&) { s->ignoreSslErrors(); });
            s->startServerEncryption();
        }
    }

private:
    void onData(QSslSocket* s, QByteArray& buf)
    {
        buf += s->readAll();
        // A client that keeps the connection sends its next request once the last reply is whole.
        while (answer(s, buf)) {
        }
    }

    // Reads one request from `buf` and answers it; false when no whole request is there.
    bool answer(QSslSocket* s, QByteArray& buf)
    {
        const int end = buf.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        DoubleRequest req;
        const QList<QByteArray> lines = buf.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        req.method = first.value(0);
        req.target = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                req.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const int length = req.headers.value("content-length", "0").toInt();
        if (buf.size() < end + 4 + length)
            return false;
        req.body = buf.mid(end + 4, length);
        buf.remove(0, end + 4 + length);
        requests.append(req);
        const DoubleReply rep = route ? route(req) : DoubleReply{};
        if (rep.mode == DoubleReply::Silent)
            return false;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(rep.status) + " X\r\n";
        for (const auto& h : rep.headers)
            out += h.first + ": " + h.second + "\r\n";
        if (rep.mode == DoubleReply::Drip) {
            out += "Content-Type: application/json\r\nContent-Length: 1000000\r\n\r\n";
            s->write(out);
            auto* drip = new QTimer(s);
            connect(drip, &QTimer::timeout, s, [s] { s->write("{"); });
            connect(s, &QSslSocket::disconnected, this, [this] { ++dripsEnded; });
            drip->start(rep.dripMs);
            return false;
        }
        if (rep.mode == DoubleReply::Trickle) {
            out += "Content-Length: " + QByteArray::number(rep.body.size()) + "\r\nConnection: close\r\n\r\n";
            s->write(out);
            const int pieces = qMax(1, rep.pieces);
            const int stallAfter = rep.stallAfter;
            const QByteArray body = rep.body;
            auto* timer = new QTimer(s);
            auto* sent = new int(0);
            connect(timer, &QObject::destroyed, [sent] { delete sent; });
            connect(timer, &QTimer::timeout, s, [s, timer, sent, pieces, stallAfter, body] {
                if (*sent == stallAfter) {
                    timer->stop();
                    return;
                }
                const int from = int(qint64(body.size()) * *sent / pieces);
                ++*sent;
                const int to = int(qint64(body.size()) * *sent / pieces);
                s->write(body.mid(from, to - from));
                if (*sent == pieces) {
                    timer->stop();
                    s->disconnectFromHost();
                }
            });
            connect(s, &QSslSocket::disconnected, this, [this] { ++dripsEnded; });
            timer->start(rep.dripMs);
            return false;
        }
        if (rep.mode == DoubleReply::Cut) {
            if (rep.announced >= 0)
                out += "Content-Length: " + QByteArray::number(rep.announced) + "\r\n";
            out += "Connection: close\r\n\r\n" + rep.body;
            s->write(out);
            cut(s, rep.closeNotify);
            return false;
        }
        if (rep.mode == DoubleReply::Endless) {
            out += "Content-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
            s->write(out);
            // Keeps the pipe full until the client gives up.
            connect(s, &QSslSocket::bytesWritten, s, [s] {
                if (s->bytesToWrite() < (1 << 20))
                    s->write(QByteArray(1 << 16, 'x'));
            });
            s->write(QByteArray(1 << 16, 'x'));
            return false;
        }
        auto stream = std::make_shared<DoubleStream>(rep, keepAlive);
        const bool close = !keepAlive;
        auto pump = std::make_shared<QMetaObject::Connection>();
        auto pumpMore = std::make_shared<QMetaObject::Connection>();
        auto next = [s, stream, close, pump, pumpMore] {
            // Over TLS what is encrypted but not yet sent waits in a second buffer.
            while (s->state() == QAbstractSocket::ConnectedState &&
                   s->bytesToWrite() + s->encryptedBytesToWrite() < (1 << 20)) {
                const QByteArray piece = stream->next(256 * 1024);
                if (piece.isEmpty()) {
                    QObject::disconnect(*pump);
                    QObject::disconnect(*pumpMore);
                    if (close)
                        s->disconnectFromHost();
                    return;
                }
                s->write(piece);
            }
        };
        *pump = connect(s, &QSslSocket::bytesWritten, s, next);
        *pumpMore = connect(s, &QSslSocket::encryptedBytesWritten, s, next);
        next();
        return keepAlive;
    }

    // Ends the connection once what was written has left: with the TLS close notice, or by shutting the
    // socket under TLS as a connection cut half-way would end.
    static void cut(QSslSocket* s, bool closeNotify)
    {
        auto done = std::make_shared<bool>(false);
        auto end = [s, closeNotify, done] {
            if (*done || s->bytesToWrite() + s->encryptedBytesToWrite() > 0)
                return;
            *done = true;
            if (closeNotify) {
                s->disconnectFromHost();
            } else {
                ::shutdown(int(s->socketDescriptor()), SHUT_RDWR);
                s->abort();
            }
        };
        // Over TLS the plain bytes count as written before they are encrypted and sent.
        if (s->isEncrypted())
            connect(s, &QSslSocket::encryptedBytesWritten, s, end);
        else
            connect(s, &QSslSocket::bytesWritten, s, end);
    }

    bool m_tls = false;
    QSslCertificate m_cert;
    QSslKey m_key;
};

// A platform that answers every request with the same bytes, as a test writes them (status line, header
// block, framing and body), then closes the connection.
class RawDouble : public QTcpServer {
public:
    QByteArray reply;
    int requests = 0;

    bool start() { return listen(QHostAddress(QStringLiteral("127.0.0.1")), 0); }

protected:
    void incomingConnection(qintptr fd) override
    {
        auto* s = new QTcpSocket(this);
        if (!s->setSocketDescriptor(fd)) {
            delete s;
            return;
        }
        auto* buffer = new QByteArray;
        connect(s, &QObject::destroyed, [buffer] { delete buffer; });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
            *buffer += s->readAll();
            if (!buffer->contains("\r\n\r\n") || s->property("answered").toBool())
                return;
            s->setProperty("answered", true);
            ++requests;
            s->write(reply);
            s->disconnectFromHost();
        });
    }
};

// A double on a thread of its own, for tests that time the client's thread: the double's own work (TLS, the
// bytes it makes) never counts against the client. Its route runs on that thread; set it before start.
class ThreadedDouble {
public:
    ThreadedDouble() { m_thread.start(); }
    ~ThreadedDouble()
    {
        // Deferred deletions are done as the thread finishes.
        server->deleteLater();
        m_thread.quit();
        m_thread.wait();
    }
    bool startTls(const QString& certFile, const QString& keyFile)
    {
        server->moveToThread(&m_thread);
        bool ok = false;
        QMetaObject::invokeMethod(
            server, [&] { ok = server->startTls(certFile, keyFile); }, Qt::BlockingQueuedConnection);
        return ok;
    }

    CloudDouble* server = new CloudDouble;

private:
    QThread m_thread;
};

// The files one device uploaded to the platform, served under the platform's paths: the newest file's entry in
// the device's file list and every file's body by its id (named through Content-Disposition). Tests change
// `files` between polls; the last entry is the newest.
struct DoubleDeviceFiles {
    struct File {
        int id = 0;
        QByteArray name;
        QByteArray body;
        qint64 mtime = 0;
    };
    int deviceId = 0;
    QList<File> files;

    // True when the request is this device's file list or one of its downloads; `out` then holds the reply.
    bool answer(const DoubleRequest& r, DoubleReply& out) const
    {
        const QByteArray list = "/v1/file/devices/" + QByteArray::number(deviceId) + "?";
        if (r.target.startsWith(list)) {
            QByteArray entries;
            if (!files.isEmpty()) {
                const File& f = files.last();
                entries = "{\"id\":" + QByteArray::number(f.id) + ",\"file_name\":\"" + f.name +
                          "\",\"local_mtime\":" + QByteArray::number(f.mtime) + "}";
            }
            out = DoubleReply{};
            out.body = "{\"code\":200002,\"data\":{\"file_list\":[" + entries + "]}}";
            out.headers = {{"Content-Type", "application/json"}};
            return true;
        }
        for (const File& f : files) {
            if (r.target.startsWith("/v1/file/files/" + QByteArray::number(f.id) + "?")) {
                out = DoubleReply{};
                out.body = f.body;
                out.headers = {{"Content-Disposition", "attachment; filename*=UTF-8''" + f.name}};
                return true;
            }
        }
        return false;
    }
    int downloads(const CloudDouble& server, int fileId) const
    {
        return server.count("/v1/file/files/" + QByteArray::number(fileId) + "?");
    }
};

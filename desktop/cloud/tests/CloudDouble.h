#pragma once
// A loopback stand-in for the cloud platform: a small HTTP/1.1 server on 127.0.0.1, plain or TLS, whose
// replies a test chooses per request. It records every request it read.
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

#include <functional>

struct DoubleRequest {
    QByteArray method;
    QByteArray target;               // path and query as sent
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

struct DoubleReply {
    enum Mode { Normal, Silent, Endless, Drip, Trickle };
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Mode mode = Normal;
    int dripMs = 200;  // Drip: one byte of a never-ending body this often; Trickle: one piece this often
    int pieces = 1;      // Trickle: the body in this many pieces, the connection closed after the last
    int stallAfter = -1; // Trickle: silence for good after this many pieces (-1: never)
};

class CloudDouble : public QTcpServer {
public:
    std::function<DoubleReply(const DoubleRequest&)> route;
    QList<DoubleRequest> requests;
    int dripsEnded = 0;  // dripping or trickling replies whose connection ended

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
        const int end = buf.indexOf("\r\n\r\n");
        if (end < 0)
            return;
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
            return;
        req.body = buf.mid(end + 4, length);
        buf.remove(0, end + 4 + length);
        requests.append(req);
        const DoubleReply rep = route ? route(req) : DoubleReply{};
        if (rep.mode == DoubleReply::Silent)
            return;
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
            return;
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
            return;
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
            return;
        }
        out += "Content-Length: " + QByteArray::number(rep.body.size()) + "\r\nConnection: close\r\n\r\n";
        out += rep.body;
        s->write(out);
        s->disconnectFromHost();
    }

    bool m_tls = false;
    QSslCertificate m_cert;
    QSslKey m_key;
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

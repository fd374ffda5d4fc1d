#pragma once
// A loopback HTTP server standing in for the SMS gateway: records the request target of every GET
// and answers 200 with an empty body (or a chosen status and body in a named coding), or with a header block
// that never ends.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

class SmsGatewayDouble : public QObject {
    Q_OBJECT
public:
    SmsGatewayDouble()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    bool listen() { return m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0); }
    quint16 port() const { return m_server.serverPort(); }
    QList<QByteArray> targets;
    int status = 200;
    bool endlessHeader = false;
    bool silent = false; // reads the request and never answers
    QByteArray body;
    QByteArray coding;   // the Content-Encoding the body is sent under, none when empty

signals:
    void requested();

private:
    void onData(QTcpSocket* s)
    {
        QByteArray& buf = m_buffers[s];
        buf += s->readAll();
        const int end = buf.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> line = buf.left(buf.indexOf("\r\n")).split(' ');
        if (line.size() >= 2 && line[0] == "GET")
            targets << line[1];
        m_buffers.remove(s);
        emit requested();
        if (silent)
            return;
        if (endlessHeader) {
            s->write("HTTP/1.1 200 X\r\n");
            // Keeps the pipe full until the client gives up.
            connect(s, &QTcpSocket::bytesWritten, s, [s] {
                if (s->bytesToWrite() < (1 << 16))
                    s->write(QByteArray("X-Filler: ").append(90, 'a').append("\r\n").repeated(100));
            });
            s->write(QByteArray("X-Filler: ").append(90, 'a').append("\r\n"));
            return;
        }
        const QByteArray coded = coding.isEmpty() ? QByteArray() : "Content-Encoding: " + coding + "\r\n";
        s->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\n" + coded + "Content-Length: " +
                 QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        s->disconnectFromHost();
    }
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

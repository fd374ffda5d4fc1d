#pragma once
// A loopback stand-in for a site's web proxy: CONNECT opens a tunnel to the named host and port (as for
// https), and a request in absolute form ("GET http://host:port/path") is passed on in origin form (as for
// http). It records what it was asked, and lives on the thread that made it. Given an answer of its own, it
// answers every request with it instead (a proxy that refuses a password, or cannot reach the server).
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>


class ProxyDouble : public QObject {
public:
    ProxyDouble()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection())
                accept(s);
        });
    }
    bool listen() { return m_server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0); }
    QByteArray url() const { return "http://127.0.0.1:" + QByteArray::number(m_server.serverPort()); }

    QList<QByteArray> tunnels;   // "host:port" of every CONNECT
    QList<QByteArray> forwarded; // the absolute URL of every request passed on
    QList<QByteArray> authorizations; // the Proxy-Authorization of every request, empty where none came
    // When set, the status every request is answered with (the connection closed after it), e.g. 407 or 503.
    int refuseWith = 0;

private:
    void accept(QTcpSocket* client)
    {
        auto* head = new QByteArray;
        connect(client, &QObject::destroyed, [head] { delete head; });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QTcpSocket::readyRead, this, [this, client, head] {
            if (client->property("piped").toBool())
                return;
            *head += client->readAll();
            const int end = head->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> line = head->left(head->indexOf("\r\n")).split(' ');
            if (line.size() < 3) {
                client->abort();
                return;
            }
            client->setProperty("piped", true);
            QByteArray authorization;
            for (const QByteArray& h : head->left(end).split('\n')) {
                if (h.toLower().startsWith("proxy-authorization:"))
                    authorization = h.mid(h.indexOf(':') + 1).trimmed();
            }
            authorizations << authorization;
            if (refuseWith != 0) {
                client->write("HTTP/1.1 " + QByteArray::number(refuseWith) + " Refused\r\n" +
                              (refuseWith == 407 ? "Proxy-Authenticate: Basic realm=\"site\"\r\n" : "") +
                              "Content-Length: 0\r\nConnection: close\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            if (line[0] == "CONNECT") {
                tunnels << line[1];
                const int colon = line[1].lastIndexOf(':');
                pipe(client, line[1].left(colon), line[1].mid(colon + 1).toUShort(),
                     "HTTP/1.1 200 Connection established\r\n\r\n", QByteArray(), head->mid(end + 4));
                return;
            }
            const QUrl target = QUrl::fromEncoded(line[1]);
            forwarded << line[1];
            QByteArray onward = line[0] + ' ' + target.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) + ' ' +
                                line[2] + head->mid(head->indexOf("\r\n"));
            pipe(client, target.host().toLatin1(), quint16(target.port(80)), QByteArray(), onward, QByteArray());
        });
    }

    // Joins `client` to a connection of its own to host:port: once that is made, `toClient` goes to the
    // client, `toServer` and `early` (bytes the client sent ahead) to the server, then every byte both ways.
    void pipe(QTcpSocket* client, const QByteArray& host, quint16 port, QByteArray toClient, QByteArray toServer,
              QByteArray early)
    {
        auto* server = new QTcpSocket(client);
        connect(server, &QTcpSocket::connected, client, [=] {
            client->write(toClient);
            server->write(toServer + early);
            server->write(client->readAll());
        });
        connect(client, &QTcpSocket::readyRead, server, [client, server] {
            if (server->state() == QAbstractSocket::ConnectedState)
                server->write(client->readAll());
        });
        connect(server, &QTcpSocket::readyRead, client, [client, server] { client->write(server->readAll()); });
        connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        connect(client, &QTcpSocket::disconnected, server, [server] { server->disconnectFromHost(); });
        connect(server, &QAbstractSocket::errorOccurred, client, [client](QAbstractSocket::SocketError e) {
            if (e != QAbstractSocket::RemoteHostClosedError)
                client->abort();
        });
        server->connectToHost(QString::fromLatin1(host), port);
    }

    QTcpServer m_server;
};

// Sets an environment variable (or unsets it, for a null value) for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : m_name(name), m_had(qEnvironmentVariableIsSet(name)),
                                                           m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

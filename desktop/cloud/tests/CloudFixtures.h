#pragma once
// The fixtures of the cloud client's tests: a plain platform double with the settings pointing at it, and a
// TLS one with a certificate made for the test.
#include "CloudDouble.h"
#include "CloudSession.h"
#include "common/AppSettings.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

inline const QString kHost = QStringLiteral("http://127.0.0.1");

inline DoubleReply json(const QByteArray& body, QList<QPair<QByteArray, QByteArray>> headers = {})
{
    DoubleReply r;
    r.body = body;
    r.headers = std::move(headers);
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return r;
}

inline const QByteArray kLoginOk =
    R"({"code":200104,"msg":"ok","data":{"groupid":3,"group":"g","userid":42,"name":"op","rank":1}})";

class CloudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CloudSession::instance().clear();
        CloudSession::instance().caFile.clear();
        AppSettings::instance().resetToBuiltIn();
        ASSERT_TRUE(server.startPlain());
        port = server.serverPort();
        AppSettings::instance().httpAddr = kHost;
        AppSettings::instance().httpPort = port;
        AppSettings::instance().httpUser = QStringLiteral("op");
        AppSettings::instance().httpPassword = QStringLiteral("pw");
    }
    void TearDown() override { CloudSession::instance().clear(); }

    static bool waitFor(QSignalSpy& spy, int ms = 10000) { return !spy.isEmpty() || spy.wait(ms); }

    CloudDouble server;
    int port = 0;
};

class CloudTlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CloudSession::instance().clear();
        ASSERT_TRUE(dir.isValid());
        cert = dir.filePath("cert.pem");
        const QString key = dir.filePath("key.pem");
        QProcess p;
        p.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
                            "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0);
        ASSERT_TRUE(server.startTls(cert, key));
        server.route = [](const DoubleRequest&) { return json(kLoginOk); };
    }
    void TearDown() override { CloudSession::instance().caFile.clear(); }

    QTemporaryDir dir;
    QString cert;
    CloudDouble server;
};


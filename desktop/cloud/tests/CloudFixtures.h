#pragma once
// The fixtures of the cloud client's tests: a plain platform double with the settings pointing at it, and a
// TLS one with a certificate made for the test.
#include "CloudDouble.h"
#include "CloudSession.h"
#include "common/AppSettings.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <zlib.h>

#include <mutex>
#include <string>
#include <vector>

// What the process logged, caught under the process's logger (installed once by the test program's main,
// before any thread logs). Tests clear it and count the lines that hold a text.
class LogCatcher : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Never destroyed: the process's logger flushes it at exit.
    static LogCatcher& instance()
    {
        static auto* sink = new LogCatcher;
        return *sink;
    }
    static std::shared_ptr<LogCatcher> shared()
    {
        static std::shared_ptr<LogCatcher> sink(&instance(), [](LogCatcher*) {});
        return sink;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        m_lines.clear();
    }
    int count(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const auto& l : m_lines)
            n += l.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    std::string all()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string out;
        for (const auto& l : m_lines)
            out += l + "\n";
        return out;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        m_lines.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}

private:
    std::vector<std::string> m_lines;
};

// Installs the catcher as the process's logger.
void installLogCatcher();

// The process's peak memory from now on, in MiB above what it holds now.
class PeakMemory {
public:
    PeakMemory()
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        m_base = field("VmRSS:");
    }
    long grownMiB() const { return (field("VmHWM:") - m_base) / 1024; }

private:
    static long field(const char* name)
    {
        QFile f(QStringLiteral("/proc/self/status"));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith(name))
                return line.mid(int(qstrlen(name))).trimmed().split(' ').value(0).toLong();
        }
        return 0;
    }
    long m_base = 0;
};

inline const QString kHost = QStringLiteral("http://127.0.0.1");

// `data` deflated as zlib makes it for `windowBits`: 15 + 16 a gzip member, 15 a zlib stream, -15 a bare one.
inline QByteArray compressed(const QByteArray& data, int windowBits = 15 + 16)
{
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out(int(deflateBound(&z, uLong(data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return rc == Z_STREAM_END ? out : QByteArray();
}
inline QByteArray gzip(const QByteArray& data) { return compressed(data); }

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
    // Every request gets `body` (shared, not copied) as it stands.
    void answerEveryRequestWith(const QByteArray& body)
    {
        server.route = [body](const DoubleRequest&) {
            DoubleReply d;
            d.body = body;
            return d;
        };
    }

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

    static bool run(const QStringList& args)
    {
        QProcess p;
        p.start("openssl", args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    // A certificate `stem`.pem with its key `stem`.key, named /CN=`commonName` and `altName` (openssl's
    // subjectAltName form), valid for `days` (negative: expired that long ago), issued by the test's own
    // authority, whose certificate is caCert().
    bool issue(const QString& stem, const QString& commonName, const QString& altName, int days)
    {
        if (!QFile::exists(caCert()) &&
            !run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir.filePath("ca.key"), "-out",
                  caCert(), "-days", "2", "-subj", "/CN=Pyrosight Test CA"}))
            return false;
        QFile ext(dir.filePath(stem + ".ext"));
        if (!ext.open(QIODevice::WriteOnly) || ext.write("subjectAltName=" + altName.toUtf8() + "\n") <= 0)
            return false;
        ext.close();
        return run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", dir.filePath(stem + ".key"), "-out",
                    dir.filePath(stem + ".csr"), "-subj", "/CN=" + commonName}) &&
               run({"x509", "-req", "-in", dir.filePath(stem + ".csr"), "-CA", caCert(), "-CAkey",
                    dir.filePath("ca.key"), "-CAcreateserial", "-out", dir.filePath(stem + ".pem"), "-days",
                    QString::number(days), "-extfile", ext.fileName()});
    }
    QString caCert() const { return dir.filePath("ca.pem"); }

    QTemporaryDir dir;
    QString cert;
    CloudDouble server;
};


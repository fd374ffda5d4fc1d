// The configuration file as the program finds it at start: byte 0 picks the reader, the rest is the text.
//   0: the whole start-up load (settings, then the device records) of a file holding the text;
//   1: the salvage reader on the text, with the device records of what it reads;
//   2: the text as a stored password, through the password store and back.
// Runs in a folder of its own, made once, with a key file of its own.
#include "AppSettings.h"
#include "DeviceRegistry.h"
#include "JsonSalvage.h"
#include "SecretStore.h"
#include "StartupNotices.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdlib>

namespace {
void check(bool ok)
{
    if (!ok) std::abort();
}

bool inOwnFolder()
{
    char name[] = "/tmp/pyro-config-fuzz-XXXXXX";
    if (!mkdtemp(name) || !QDir::setCurrent(QString::fromLatin1(name))) return false;
    if (!QDir().mkpath(QStringLiteral("Storage/Local"))) return false;
    SecretStore::setKeyFile(QStringLiteral("Storage/Local/secret.key"));
    return !SecretStore::protect(QStringLiteral("key made")).isEmpty();
}

void load(const QByteArray& text)
{
    QDir local(QStringLiteral("Storage/Local"));
    for (const QString& f : local.entryList({QStringLiteral("group_cfg.json*")}, QDir::Files)) local.remove(f);
    QFile f(AppSettings::configPath());
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) return;
    f.close();
    AppSettings::instance().load();
    DeviceRegistry::instance().load();
    DeviceRegistry::instance().reset();
    AppSettings::instance().resetToBuiltIn();
    StartupNotices::take();
}

void salvage(const QByteArray& text)
{
    const QJsonObject o = JsonSalvage::readObject(text);
    // A text that parses as an object is read whole.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error == QJsonParseError::NoError && doc.isObject()) check(o == doc.object());
    for (const QJsonValue& v : o.value(QStringLiteral("devices")).toArray()) {
        const CameraConfigPtr c = DeviceRegistry::fromJson(v.toObject());
        check(c != nullptr);
        DeviceRegistry::toJson(*c, DeviceRegistry::ownerId());
    }
}

void password(const QByteArray& bytes)
{
    const QString stored = QString::fromUtf8(bytes);
    QString clear;
    if (!SecretStore::tryUnprotect(stored, clear)) check(clear.isEmpty() && SecretStore::isProtected(stored));
    check(SecretStore::unprotect(stored) == clear);
    if (!stored.isEmpty()) check(SecretStore::unprotect(SecretStore::protect(stored)) == stored);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = inOwnFolder();
    if (!ready || size < 1) return 0;
    const QByteArray text(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    switch (data[0] % 3) {
    case 0: load(text); break;
    case 1: salvage(text); break;
    default: password(text); break;
    }
    return 0;
}

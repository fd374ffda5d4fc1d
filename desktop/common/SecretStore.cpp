#include "SecretStore.h"

#include "FileHelpers.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace SecretStore {
namespace {

const char kPrefix[] = "enc1:";
constexpr int kKeyLen = 32;
constexpr int kNonceLen = 12;
constexpr int kTagLen = 16;

QMutex& keyMutex()
{
    static QMutex m;
    return m;
}

QString& keyPath()
{
    static QString p = QStringLiteral("Storage/Local/secret.key");
    return p;
}

QByteArray& cachedKey()
{
    static QByteArray k;
    return k;
}

QString& cachedKeyPath()
{
    static QString p;
    return p;
}

// A protected value has been met under the current key file.
bool& protectedValueSeen()
{
    static bool seen = false;
    return seen;
}

bool readKey(const QString& path, QByteArray& key)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    key = f.read(kKeyLen + 1);
    return key.size() == kKeyLen;
}

// The key file appears whole or not at all, with mode 0600, and only where none exists, so a racing second
// creator reads the first's key and a full disk leaves no short key behind.
bool createKey(const QString& path, QByteArray& key)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    unsigned char raw[kKeyLen];
    if (RAND_bytes(raw, kKeyLen) != 1)
        return false;
    key = QByteArray(reinterpret_cast<const char*>(raw), kKeyLen);
    return FileHelpers::writeNew(path, key, 0600);
}

bool loadKey(bool create, QByteArray& key)
{
    QMutexLocker lock(&keyMutex());
    if (cachedKeyPath() == keyPath() && cachedKey().size() == kKeyLen) {
        key = cachedKey();
        return true;
    }
    if (!readKey(keyPath(), key)) {
        if (!create || QFileInfo::exists(keyPath()) || protectedValueSeen())
            return false;
        if (!createKey(keyPath(), key) && !readKey(keyPath(), key))
            return false;
    }
    cachedKey() = key;
    cachedKeyPath() = keyPath();
    return true;
}

} // namespace

void setKeyFile(const QString& path)
{
    QMutexLocker lock(&keyMutex());
    keyPath() = path;
    cachedKey().clear();
    cachedKeyPath().clear();
    protectedValueSeen() = false;
}

QString keyFile()
{
    QMutexLocker lock(&keyMutex());
    return keyPath();
}

bool isProtected(const QString& value)
{
    return value.startsWith(QLatin1String(kPrefix));
}

QString protect(const QString& clear)
{
    if (clear.isEmpty())
        return QString();
    QByteArray key;
    if (!loadKey(true, key))
        return QString();
    const QByteArray plain = clear.toUtf8();
    QByteArray out(kNonceLen + plain.size() + kTagLen, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (RAND_bytes(o, kNonceLen) != 1)
        return QString();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    bool ok = ctx != nullptr;
    int len = 0;
    ok = ok && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1;
    ok = ok && EVP_EncryptInit_ex(ctx, nullptr, nullptr,
                                  reinterpret_cast<const unsigned char*>(key.constData()), o) == 1;
    ok = ok && EVP_EncryptUpdate(ctx, o + kNonceLen, &len,
                                 reinterpret_cast<const unsigned char*>(plain.constData()),
                                 plain.size()) == 1;
    int fin = 0;
    ok = ok && EVP_EncryptFinal_ex(ctx, o + kNonceLen + len, &fin) == 1;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagLen,
                                   o + kNonceLen + plain.size()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return QString();
    return QLatin1String(kPrefix) + QString::fromLatin1(out.toBase64());
}

QString unprotect(const QString& stored)
{
    QString clear;
    tryUnprotect(stored, clear);
    return clear;
}

bool tryUnprotect(const QString& stored, QString& clear)
{
    clear.clear();
    if (!isProtected(stored)) {
        clear = stored;
        return true;
    }
    {
        QMutexLocker lock(&keyMutex());
        protectedValueSeen() = true;
    }
    const QByteArray in = QByteArray::fromBase64(stored.mid(int(sizeof kPrefix) - 1).toLatin1());
    if (in.size() < kNonceLen + kTagLen)
        return false;
    QByteArray key;
    if (!loadKey(false, key))
        return false;
    const int textLen = in.size() - kNonceLen - kTagLen;
    const auto* i = reinterpret_cast<const unsigned char*>(in.constData());
    QByteArray plain(textLen, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    bool ok = ctx != nullptr;
    int len = 0;
    ok = ok && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1;
    ok = ok && EVP_DecryptInit_ex(ctx, nullptr, nullptr,
                                  reinterpret_cast<const unsigned char*>(key.constData()), i) == 1;
    ok = ok && EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len,
                                 i + kNonceLen, textLen) == 1;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagLen,
                                   const_cast<unsigned char*>(i + kNonceLen + textLen)) == 1;
    int fin = 0;
    ok = ok && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &fin) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return false;
    clear = QString::fromUtf8(plain);
    return true;
}

} // namespace SecretStore

/*
 * Encrypts and decrypts short texts with AES-256-GCM and manages the key files behind them.
 * protect takes its key from protectingKey, which may create a file; tryUnprotect goes through the
 * keys of readingKeys until one authenticates the value. Both rely on keys(), which loads the
 * files once per path. The path, the loaded keys and the flag that a protected value was met are
 * shared state under keyMutex, which is released before the cipher work starts.
 */
#include "SecretStore.h"

#include "FileHelpers.h"

#include <QByteArray>
#include <QList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>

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

// The keys read from the key files of keyPath(): the key file's own first (empty when it is lost), then the
// further ones in the order they were made.
struct Keys {
    QString path;  // the key file they belong to
    QByteArray own;
    QList<QByteArray> further;
};

Keys& cachedKeys()
{
    static Keys k;
    return k;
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
    // One byte more than a key is asked for, so a longer file gives 33 bytes and is refused
    // instead of being cut to 32. On failure key may hold partial content and must not be used.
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

// The numbers n of the further key files "<path>.n" that exist, ascending.
QList<int> furtherNumbers(const QString& path)
{
    const QFileInfo info(path);
    const QString prefix = info.fileName() + QLatin1Char('.');
    QList<int> numbers;
    for (const QString& name : info.absoluteDir().entryList({prefix + QLatin1Char('*')}, QDir::Files)) {
        bool ok = false;
        const int n = name.mid(prefix.size()).toInt(&ok);
        // The name is rebuilt from the number, so "secret.key.2" counts while "secret.key.02" and
        // "secret.key.1" do not.
        if (ok && n >= 2 && name == prefix + QString::number(n))
            numbers << n;
    }
    // Sorted as numbers, so 10 follows 9 and last() is the highest number taken.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

QString furtherPath(const QString& path, int n)
{
    return path + QLatin1Char('.') + QString::number(n);
}

// Under keyMutex().
Keys& keys()
{
    Keys& k = cachedKeys();
    // Only the own key is tried again here; the further files are read once per path, and
    // protectingKey appends those it makes later.
    if (k.path == keyPath()) {
        // A key file restored while the program runs is used at once.
        if (k.own.isEmpty() && !readKey(k.path, k.own))
            k.own.clear();
        return k;
    }
    k = Keys();
    k.path = keyPath();
    if (!readKey(k.path, k.own))
        k.own.clear();
    for (int n : furtherNumbers(k.path)) {
        QByteArray key;
        if (readKey(furtherPath(k.path, n), key))
            k.further << key;
    }
    return k;
}

// The key new values are protected with, made when there is none yet.
bool protectingKey(QByteArray& key)
{
    QMutexLocker lock(&keyMutex());
    Keys& k = keys();
    if (!k.own.isEmpty()) {
        key = k.own;
        return true;
    }
    // A file that exists but gave no key counts as lost, and so does an absent one once a
    // protected value was met: a fresh key there would take the place of the one that value needs.
    const bool lost = QFileInfo::exists(k.path) || protectedValueSeen();
    if (!lost) {
        // When createKey fails because another process made the file first, readKey picks up that
        // key, so both protect with the same one.
        if (!createKey(k.path, key) && !readKey(k.path, key))
            return false;
        k.own = key;
        return true;
    }
    if (!k.further.isEmpty()) {
        key = k.further.last();
        return true;
    }
    // Further files that gave no key still count as taken: with only a damaged ".2" present, the
    // new key goes to ".3".
    const QList<int> taken = furtherNumbers(k.path);
    const QString path = furtherPath(k.path, taken.isEmpty() ? 2 : taken.last() + 1);
    if (!createKey(path, key) && !readKey(path, key))
        return false;
    k.further << key;
    return true;
}

QList<QByteArray> readingKeys()
{
    QMutexLocker lock(&keyMutex());
    const Keys& k = keys();
    QList<QByteArray> out;
    if (!k.own.isEmpty())
        out << k.own;
    out << k.further;
    return out;
}

// Needs at least kNonceLen + kTagLen bytes, which tryUnprotect checks; otherwise textLen would be
// negative. An input of 31 bytes has its nonce at 0, 3 bytes of text at 12 and the tag at 15.
bool decrypt(const QByteArray& key, const QByteArray& in, QByteArray& plain)
{
    const int textLen = in.size() - kNonceLen - kTagLen;
    const auto* i = reinterpret_cast<const unsigned char*>(in.constData());
    plain = QByteArray(textLen, '\0');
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
    // The tag is checked only here, after plain has been filled, so plain may be used only when
    // the result is true.
    ok = ok && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &fin) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

} // namespace

void setKeyFile(const QString& path)
{
    // The cached keys and the flag belong to the old path, so all three change under one lock.
    QMutexLocker lock(&keyMutex());
    keyPath() = path;
    cachedKeys() = Keys();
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
    if (!protectingKey(key))
        return QString();
    const QByteArray plain = clear.toUtf8();
    QByteArray out(kNonceLen + plain.size() + kTagLen, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // GCM needs a different nonce for each value under one key. Equal texts therefore give
    // different stored values.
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
        // Set before decoding, so that even a value that fails to decrypt keeps protectingKey from
        // making a new main key file. The block ends the lock early because readingKeys takes the
        // same non-recursive mutex.
        QMutexLocker lock(&keyMutex());
        protectedValueSeen() = true;
    }
    // sizeof counts the terminating zero, so 6 - 1 = 5 characters are skipped.
    const QByteArray in = QByteArray::fromBase64(stored.mid(int(sizeof kPrefix) - 1).toLatin1());
    if (in.size() < kNonceLen + kTagLen)
        return false;
    // The tag tells which key a value was protected with.
    for (const QByteArray& key : readingKeys()) {
        QByteArray plain;
        if (decrypt(key, in, plain)) {
            clear = QString::fromUtf8(plain);
            return true;
        }
    }
    return false;
}

QString readKept(const QString& stored, QString& undecrypted)
{
    QString clear;
    if (tryUnprotect(stored, clear))
        undecrypted.clear();
    else
        undecrypted = stored;
    return clear;
}

bool writeKept(const QString& clear, const QString& undecrypted, QString& stored)
{
    // An empty clear text writes the kept value back; with neither, stored is empty and that
    // counts as success. Only a non-empty text that protect could not encrypt gets past the return
    // below.
    stored = clear.isEmpty() ? undecrypted : protect(clear);
    if (!stored.isEmpty() || clear.isEmpty())
        return true;
    stored = undecrypted;
    return false;
}

} // namespace SecretStore

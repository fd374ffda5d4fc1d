#include "password_hash.h"

#include "db_settings.h"

#include <QByteArray>
#include <QStringList>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace PasswordHash {

namespace {

const QString kScheme = QStringLiteral("pbkdf2_sha256");
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
// Bounds a stored round count so a crafted row cannot stall a login for hours.
constexpr int kMaxIterations = 10000000;

struct Parsed {
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

bool parse(const QString& stored, Parsed& out) {
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != kScheme) return false;
    bool ok = false;
    out.iterations = parts[1].toInt(&ok);
    if (!ok || out.iterations < 1 || out.iterations > kMaxIterations) return false;
    auto decode = [](const QString& text, QByteArray& bytes) {
        auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!result) return false;
        bytes = *result;
        return true;
    };
    return decode(parts[2], out.salt) && out.salt.size() == kSaltBytes && decode(parts[3], out.key) &&
           out.key.size() == kKeyBytes;
}

bool derive(const QByteArray& password, const QByteArray& salt, int iterations, QByteArray& key) {
    key.resize(kKeyBytes);
    return PKCS5_PBKDF2_HMAC(password.constData(), password.size(),
                             reinterpret_cast<const unsigned char*>(salt.constData()), salt.size(), iterations,
                             EVP_sha256(), kKeyBytes, reinterpret_cast<unsigned char*>(key.data())) == 1;
}

bool equalConstantTime(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

}  // namespace

QString make(const QString& password, int iterations) {
    if (iterations < 1 || iterations > kMaxIterations) return QString();
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1) return QString();
    QByteArray key;
    if (!derive(password.toUtf8(), salt, iterations, key)) return QString();
    return kScheme + QLatin1Char('$') + QString::number(iterations) + QLatin1Char('$') +
           QString::fromLatin1(salt.toBase64()) + QLatin1Char('$') + QString::fromLatin1(key.toBase64());
}

QString make(const QString& password) { return make(password, DbSettings::current().passwordIterations); }

bool isHash(const QString& stored) {
    Parsed parsed;
    return parse(stored, parsed);
}

bool verify(const QString& entered, const QString& stored) {
    Parsed parsed;
    if (parse(stored, parsed)) {
        QByteArray key;
        return derive(entered.toUtf8(), parsed.salt, parsed.iterations, key) && equalConstantTime(key, parsed.key);
    }
    // Clear value: compare digests so the time does not depend on where the texts differ or on their lengths.
    auto digest = [](const QString& text) {
        const QByteArray bytes = text.toUtf8();
        QByteArray out(SHA256_DIGEST_LENGTH, '\0');
        SHA256(reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<size_t>(bytes.size()),
               reinterpret_cast<unsigned char*>(out.data()));
        return out;
    };
    return equalConstantTime(digest(entered), digest(stored));
}

}  // namespace PasswordHash

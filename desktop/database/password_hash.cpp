/*
 * Turns passwords into salted PBKDF2-HMAC-SHA256 texts, checks entered passwords against them and
 * converts between the text used in memory and the one kept in the database column. New texts are
 * made in the current form, "$" plus 64 Base64 characters, while parsing also accepts a longer
 * four-part form, and verify treats anything else as a clear value. check verifies first and, when
 * the match was not in the current form, also returns a new text to replace the old one. toColumn
 * drops the "$" and fromColumn puts it back, so the two must change together.
 */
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

constexpr int kSaltBytes = 16;

// Current form: one version byte, the salt and a key that fills the 48 bytes of 64 Base64 characters.
const QLatin1Char kCurrentMark('$');
constexpr int kCurrentBytes = 48;
// 48 - 1 - 16 leaves 31 key bytes. As 48 is a multiple of 3, the text needs no Base64 padding.
constexpr int kCurrentKeyBytes = kCurrentBytes - 1 - kSaltBytes;
// Stored texts hold the code and not the round count, so changing the iterations of a code in use
// would make its existing hashes fail to verify.
struct Version {
    unsigned char code;
    int iterations;
};
// Ascending round counts. The light one serves throw-away databases (tests, generated sample data).
constexpr Version kVersions[] = {{0x02, 1000}, {0x01, 600000}};

// Earlier form.
const QString kLongScheme = QStringLiteral("pbkdf2_sha256");
constexpr int kLongKeyBytes = 32;
// Bounds a stored round count so a crafted row cannot stall a login for hours.
constexpr int kMaxIterations = 10000000;

struct Parsed {
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

int iterationsOf(unsigned char code) {
    for (const Version& v : kVersions)
        if (v.code == code) return v.iterations;
    return 0;
}

bool decodeBase64(const QString& text, QByteArray& bytes) {
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return false;
    bytes = *result;
    return true;
}

// The 48 bytes of a current-form Base64 text (without the mark), when it is one.
bool parseCurrentBytes(const QString& base64, Parsed& out) {
    QByteArray bytes;
    // The byte count is checked too, because 64 characters that end in "=" decode to fewer than 48
    // bytes.
    if (base64.size() != 64 || !decodeBase64(base64, bytes) || bytes.size() != kCurrentBytes) return false;
    out.iterations = iterationsOf(static_cast<unsigned char>(bytes[0]));
    if (out.iterations == 0) return false;
    out.salt = bytes.mid(1, kSaltBytes);
    out.key = bytes.mid(1 + kSaltBytes);
    return true;
}

bool parseCurrent(const QString& stored, Parsed& out) {
    return stored.startsWith(kCurrentMark) && parseCurrentBytes(stored.mid(1), out);
}

// Reads "pbkdf2_sha256$rounds$salt$key", with salt and key in Base64. A current-form text splits
// into an empty first part and is rejected here.
bool parseLong(const QString& stored, Parsed& out) {
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != kLongScheme) return false;
    bool ok = false;
    out.iterations = parts[1].toInt(&ok);
    if (!ok || out.iterations < 1 || out.iterations > kMaxIterations) return false;
    return decodeBase64(parts[2], out.salt) && out.salt.size() == kSaltBytes && decodeBase64(parts[3], out.key) &&
           out.key.size() == kLongKeyBytes;
}

bool parse(const QString& stored, Parsed& out) { return parseCurrent(stored, out) || parseLong(stored, out); }

bool derive(const QByteArray& password, const QByteArray& salt, int iterations, int keyBytes, QByteArray& key) {
    // Sized before the call, because OpenSSL writes keyBytes bytes straight into this buffer.
    key.resize(keyBytes);
    return PKCS5_PBKDF2_HMAC(password.constData(), password.size(),
                             reinterpret_cast<const unsigned char*>(salt.constData()), salt.size(), iterations,
                             EVP_sha256(), keyBytes, reinterpret_cast<unsigned char*>(key.data())) == 1;
}

bool equalConstantTime(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

}  // namespace

QString make(const QString& password, int iterations) {
    const Version* version = nullptr;
    // Takes the first version with at least the requested rounds, which relies on the ascending
    // order: 1000 gives code 0x02, 5000 is raised to 600000 with code 0x01, and 700000 finds none
    // and returns an empty text.
    for (const Version& v : kVersions) {
        if (v.iterations >= iterations) {
            version = &v;
            break;
        }
    }
    if (!version || iterations < 1) return QString();
    QByteArray bytes(1 + kSaltBytes, '\0');
    bytes[0] = static_cast<char>(version->code);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()) + 1, kSaltBytes) != 1) return QString();
    QByteArray key;
    if (!derive(password.toUtf8(), bytes.mid(1), version->iterations, kCurrentKeyBytes, key)) return QString();
    bytes += key;
    return kCurrentMark + QString::fromLatin1(bytes.toBase64());
}

QString make(const QString& password) { return make(password, DbSettings::current().passwordIterations); }

bool isHash(const QString& stored) {
    Parsed parsed;
    return parse(stored, parsed);
}

bool isCurrent(const QString& stored) {
    Parsed parsed;
    return parseCurrent(stored, parsed);
}

bool verify(const QString& entered, const QString& stored) {
    Parsed parsed;
    if (parse(stored, parsed)) {
        QByteArray key;
        // The stored key's own length is used, so 31 bytes are derived for the current form and 32
        // for the long one.
        return derive(entered.toUtf8(), parsed.salt, parsed.iterations, parsed.key.size(), key) &&
               equalConstantTime(key, parsed.key);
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

Checked check(const QString& entered, const QString& stored) {
    Checked c;
    c.matches = verify(entered, stored);
    // The entered password is at hand only during a check, so this is where an older text can be
    // replaced. upgraded stays empty when nothing needs replacing or when make fails.
    if (c.matches && !isCurrent(stored)) c.upgraded = make(entered);
    return c;
}

QString toColumn(const QString& stored) {
    if (isCurrent(stored)) return stored.mid(1);
    // A long-form hash or clear value is wrapped as Base64 of its UTF-8 bytes, which fromColumn
    // undoes: "abc" is stored as "YWJj".
    return QString::fromLatin1(stored.toUtf8().toBase64());
}

QString fromColumn(const QString& column) {
    Parsed parsed;
    if (parseCurrentBytes(column, parsed)) return kCurrentMark + column;
    // Earlier rows: the Base64 text of the UTF-8 bytes (a version byte is never the start of a typed text).
    return QString::fromUtf8(QByteArray::fromBase64(column.toUtf8()));
}

}  // namespace PasswordHash

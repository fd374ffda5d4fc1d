// Region text forms, password hashes and time texts.
#include "db_time.h"
#include "password_hash.h"
#include "region_text.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>

namespace {

// Parts that aren't exactly two numbers are skipped without failing the whole text. Of the six
// parts in the last case the empty one, "x,1", "5" and "7,8,9" are dropped, and negative
// coordinates are kept.
TEST(RegionText, PointsRoundTrip) {
    EXPECT_EQ(RegionText::pointsToText({{10, 20}, {30, 40}}), QStringLiteral("10,20;30,40"));
    EXPECT_EQ(RegionText::pointsToText({}), QString());
    EXPECT_EQ(RegionText::parsePoints("10,20;30,40"), (QVector<QPoint>{{10, 20}, {30, 40}}));
    EXPECT_EQ(RegionText::parsePoints("10,20;;x,1;5;7,8,9;-3,4"), (QVector<QPoint>{{10, 20}, {-3, 4}}));
}

TEST(RegionText, AlarmBands) {
    struct Case {
        const char* text;
        int count;
        int low0, high0, low1, high1;
    };
    // A band not given in the text keeps its default, 3000000 to 3500000 for the first and 3500000
    // to 4000000 for the second. Empty text still counts as one band, and a third band is ignored.
    // In the last case the unreadable part adds to the count but takes no slot, so 36000,37300
    // lands in the first band and the second keeps its default.
    const Case cases[] = {
        {"", 1, 3000000, 3500000, 3500000, 4000000},
        {"36000,42500", 1, 36000, 42500, 3500000, 4000000},
        {"36000,37300;37300,42500", 2, 36000, 37300, 37300, 42500},
        {"36000,37300;37300,42500;1,2", 2, 36000, 37300, 37300, 42500},
        {"bad;36000,37300", 2, 36000, 37300, 3500000, 4000000},
    };
    for (const Case& c : cases) {
        const AlarmBands b = RegionText::parseAlarmBands(QLatin1String(c.text));
        EXPECT_EQ(b.count, c.count) << c.text;
        EXPECT_EQ(b.low[0], c.low0) << c.text;
        EXPECT_EQ(b.high[0], c.high0) << c.text;
        EXPECT_EQ(b.low[1], c.low1) << c.text;
        EXPECT_EQ(b.high[1], c.high1) << c.text;
    }
    AlarmBands two = RegionText::parseAlarmBands("36000,37300;37300,42500");
    EXPECT_EQ(RegionText::alarmBandsText(two), QStringLiteral("36000,37300;37300,42500"));
    // The text is written from count, not from the band values, so a count of 0 gives empty text
    // although both bands are still filled in.
    two.count = 0;
    EXPECT_EQ(RegionText::alarmBandsText(two), QString());
}

// The key of the earlier long form, salt 00 01 .. 0f, 1000 rounds, as such rows were written.
QByteArray longKey(const char* password) {
    // verify derives the key again from the salt inside the stored text, so these bytes must agree
    // with the salt written in the test's long-form literal.
    const QByteArray salt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    // 32 bytes is the output size of SHA-256. The buffer has its full size before the call,
    // because the function writes straight into it.
    QByteArray key(32, '\0');
    PKCS5_PBKDF2_HMAC(password, int(strlen(password)), reinterpret_cast<const unsigned char*>(salt.constData()),
                      salt.size(), 1000, EVP_sha256(), key.size(), reinterpret_cast<unsigned char*>(key.data()));
    return key;
}

TEST(PasswordHash, HashesVerifyAndRefuseMalformedForms) {
    // The low round count keeps the test fast, since each make and verify runs the whole key
    // derivation.
    const QString h = PasswordHash::make("pw_1", 1000);
    ASSERT_TRUE(PasswordHash::isHash(h));
    EXPECT_TRUE(PasswordHash::isCurrent(h));
    // One version byte, the salt and the key: 48 bytes, 64 Base64 characters in the column.
    const QString column = PasswordHash::toColumn(h);
    EXPECT_EQ(column.size(), 64);
    EXPECT_EQ(QByteArray::fromBase64(column.toLatin1()).size(), 48);
    EXPECT_EQ(PasswordHash::fromColumn(column), h);
    // The version byte fixes the round count: the cheap one, or the program's default for more.
    EXPECT_EQ(QByteArray::fromBase64(column.toLatin1()).at(0), '\x02');
    const QString strong = PasswordHash::make("pw_1", 100000);
    EXPECT_EQ(QByteArray::fromBase64(PasswordHash::toColumn(strong).toLatin1()).at(0), '\x01');
    EXPECT_TRUE(PasswordHash::verify("pw_1", strong));
    // Too many rounds give an empty result instead of a hash, as 0 rounds do at the end of this
    // test. Callers have to check for empty text.
    EXPECT_TRUE(PasswordHash::make("x", 600001).isEmpty());
    // Only the version byte is changed, so the length and the Base64 stay valid and the refusal
    // must come from the unknown version.
    QByteArray unknownVersion = QByteArray::fromBase64(column.toLatin1());
    unknownVersion[0] = '\x07';
    EXPECT_FALSE(PasswordHash::isHash("$" + QString::fromLatin1(unknownVersion.toBase64())));
    EXPECT_NE(h, PasswordHash::make("pw_1", 1000));  // fresh salt each time
    EXPECT_TRUE(PasswordHash::verify("pw_1", h));
    EXPECT_FALSE(PasswordHash::verify("pw_2", h));
    EXPECT_FALSE(PasswordHash::verify("", h));

    // The earlier long form still verifies; it is no longer the current one.
    const QString earlier = QStringLiteral(
        "pbkdf2_sha256$1000$AAECAwQFBgcICQoLDA0ODw==$%1").arg(QString::fromLatin1(longKey("pw_1").toBase64()));
    // The long form names the scheme, the rounds, the salt and the key, separated by dollar signs.
    // It has to remain readable so that accounts stored that way can still log in, while isCurrent
    // tells them apart from the new form.
    EXPECT_TRUE(PasswordHash::isHash(earlier));
    EXPECT_FALSE(PasswordHash::isCurrent(earlier));
    EXPECT_TRUE(PasswordHash::verify("pw_1", earlier));
    EXPECT_FALSE(PasswordHash::verify("pw_2", earlier));
    EXPECT_EQ(PasswordHash::fromColumn(PasswordHash::toColumn(earlier)), earlier);
    // Text that isn't a hash is stored as the Base64 of its bytes and comes back unchanged.
    EXPECT_EQ(PasswordHash::toColumn("qzvkp"), QString::fromLatin1(QByteArray("qzvkp").toBase64()));
    EXPECT_EQ(PasswordHash::fromColumn(PasswordHash::toColumn("qzvkp")), "qzvkp");

    // Clear stored values (rows of earlier versions) compare as text.
    EXPECT_TRUE(PasswordHash::verify("qzvkp", "qzvkp"));
    EXPECT_FALSE(PasswordHash::verify("qzvk", "qzvkp"));

    // In turn: nothing after the scheme name, a round count of 0, a count too large for a 32-bit
    // integer, a salt that isn't Base64, and plain text. None may pass as a hash, because isHash
    // decides how a stored value is treated.
    for (const char* bad : {"pbkdf2_sha256$", "pbkdf2_sha256$0$AAAAAAAAAAAAAAAAAAAAAA==$x",
                            "pbkdf2_sha256$99999999999$AAAAAAAAAAAAAAAAAAAAAA==$"
                            "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
                            "pbkdf2_sha256$1000$!!$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "qzvkp"})
        EXPECT_FALSE(PasswordHash::isHash(bad)) << bad;
    EXPECT_TRUE(PasswordHash::make("x", 0).isEmpty());
}

TEST(DbTime, Texts) {
    // The second argument asks for UTC: the tests run at UTC+8, where time 0 would otherwise read
    // 08:00. The third keeps the milliseconds, so without it the .250 below is cut off.
    EXPECT_EQ(DbTime::dateTimeText(0, true, true), QStringLiteral("1970-01-01 00:00:00.000"));
    EXPECT_EQ(DbTime::dateTimeText(1588321800250LL, true, true), QStringLiteral("2020-05-01 08:30:00.250"));
    EXPECT_EQ(DbTime::dateTimeText(1588321800250LL, true, false), QStringLiteral("2020-05-01 08:30:00"));
    // The tests run in UTC+8.
    EXPECT_EQ(DbTime::localToUtcText("2020-05-01 08:00:00"), QStringLiteral("2020-05-01 00:00:00"));
    EXPECT_EQ(DbTime::utcToLocalText("2020-05-01 00:00:00"), QStringLiteral("2020-05-01 08:00:00"));
    // A date without a time of day isn't accepted, and the failure shows as empty text.
    EXPECT_EQ(DbTime::localToUtcText("2020-05-01"), QString());
}

}  // namespace

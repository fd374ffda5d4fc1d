// Region text forms, password hashes and time texts.
#include "db_time.h"
#include "password_hash.h"
#include "region_text.h"

#include <gtest/gtest.h>

namespace {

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
    two.count = 0;
    EXPECT_EQ(RegionText::alarmBandsText(two), QString());
}

TEST(PasswordHash, HashesVerifyAndRefuseMalformedForms) {
    const QString h = PasswordHash::make("pw_1", 1000);
    ASSERT_TRUE(PasswordHash::isHash(h));
    EXPECT_TRUE(h.startsWith("pbkdf2_sha256$1000$"));
    EXPECT_NE(h, PasswordHash::make("pw_1", 1000));  // fresh salt each time
    EXPECT_TRUE(PasswordHash::verify("pw_1", h));
    EXPECT_FALSE(PasswordHash::verify("pw_2", h));
    EXPECT_FALSE(PasswordHash::verify("", h));

    // Clear stored values (rows of earlier versions) compare as text.
    EXPECT_TRUE(PasswordHash::verify("qzvkp", "qzvkp"));
    EXPECT_FALSE(PasswordHash::verify("qzvk", "qzvkp"));

    for (const char* bad : {"pbkdf2_sha256$", "pbkdf2_sha256$0$AAAAAAAAAAAAAAAAAAAAAA==$x",
                            "pbkdf2_sha256$99999999999$AAAAAAAAAAAAAAAAAAAAAA==$"
                            "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
                            "pbkdf2_sha256$1000$!!$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "qzvkp"})
        EXPECT_FALSE(PasswordHash::isHash(bad)) << bad;
    EXPECT_TRUE(PasswordHash::make("x", 0).isEmpty());
}

TEST(DbTime, Texts) {
    EXPECT_EQ(DbTime::dateTimeText(0, true, true), QStringLiteral("1970-01-01 00:00:00.000"));
    EXPECT_EQ(DbTime::dateTimeText(1588321800250LL, true, true), QStringLiteral("2020-05-01 08:30:00.250"));
    EXPECT_EQ(DbTime::dateTimeText(1588321800250LL, true, false), QStringLiteral("2020-05-01 08:30:00"));
    // The tests run in UTC+8.
    EXPECT_EQ(DbTime::localToUtcText("2020-05-01 08:00:00"), QStringLiteral("2020-05-01 00:00:00"));
    EXPECT_EQ(DbTime::utcToLocalText("2020-05-01 00:00:00"), QStringLiteral("2020-05-01 08:00:00"));
    EXPECT_EQ(DbTime::localToUtcText("2020-05-01"), QString());
}

}  // namespace

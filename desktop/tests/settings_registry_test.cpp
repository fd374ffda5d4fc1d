#include "QtTestEnv.h"
#include "Util.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

class SettingsTest : public WorkDirTest {};

TEST_F(SettingsTest, MissingFileKeepsBuiltInValues)
{
    AppSettings& s = AppSettings::instance();
    s.load();
    EXPECT_EQ(s.httpPort, 443);
    EXPECT_TRUE(s.httpAddr.startsWith("https://"));
    EXPECT_FALSE(s.isShowColorbar);
    EXPECT_TRUE(s.isKeepImageRatio);
    EXPECT_EQ(s.appLanguage, Util::systemLanguage());
}

TEST_F(SettingsTest, EmptyObjectGivesIfAbsentValues)
{
    writeConfig("{}");
    AppSettings& s = AppSettings::instance();
    s.load();
    EXPECT_TRUE(s.isShowColorbar);
    EXPECT_FALSE(s.isKeepImageRatio);
    EXPECT_EQ(s.httpAddr, "");
    EXPECT_EQ(s.httpPort, 0);
    EXPECT_EQ(s.appLanguage, Util::systemLanguage());
    EXPECT_EQ(s.storageCapacity, 10240);
    EXPECT_EQ(s.eelink.baudRate, 9600);
    EXPECT_FALSE(s.liveMark.isShowCameraName);
    EXPECT_TRUE(s.liveMark.isShowDateTime);
}

TEST_F(SettingsTest, JsonTypesAreStrict)
{
    writeConfig(R"({"isShowColorbar": 0, "tempUnit": 1.5, "saveImgInterval": "7", "localUser": 5,
                    "eelink": {}, "liveMark": {"isShowDateTime": false}, "appLanguage": 0})");
    AppSettings& s = AppSettings::instance();
    s.load();
    EXPECT_TRUE(s.isShowColorbar);
    EXPECT_EQ(s.tempUnit, 0);
    EXPECT_EQ(s.saveImgInterval, 30);
    EXPECT_EQ(s.localUser, "");
    EXPECT_EQ(s.eelink.dataBits, 8);
    EXPECT_FALSE(s.liveMark.isShowDateTime);
    EXPECT_TRUE(s.liveMark.isShowCameraName);
    EXPECT_EQ(s.appLanguage, 0);
}

TEST_F(SettingsTest, SaveWritesSortedIndentedAndRoundTrips)
{
    AppSettings& s = AppSettings::instance();
    s.tempUnit = 1;
    s.httpUser = "cloud";
    s.notifyPhones = "a:1;";
    s.eelink.portName = "/dev/ttyUSB0";
    s.liveMark.isShowCameraName = true;
    s.save();
    const QByteArray text = readConfig();
    EXPECT_FALSE(text.contains("isPlatformSmsEnabled"));
    EXPECT_TRUE(text.startsWith("{\n    \"appLanguage\""));
    const int dev = text.indexOf("\"devices\""), ee = text.indexOf("\"eelink\""), een = text.indexOf("\"eelinkEnabled\"");
    EXPECT_LT(dev, ee);
    EXPECT_LT(ee, een);
    EXPECT_LT(text.indexOf("\"tempUnit\""), text.indexOf("\"temperatureMode\""));
    EXPECT_EQ(text.lastIndexOf("\n    \"temperatureMode\""), text.lastIndexOf("\n    \""));
    EXPECT_FALSE(QFileInfo::exists(AppSettings::configPath() + ".tmp"));
    EXPECT_EQ(QDir("Storage/Local").entryList(QDir::Files).filter("group_cfg").size(), 1);

    s.resetToBuiltIn();
    s.load();
    EXPECT_EQ(s.tempUnit, 1);
    EXPECT_EQ(s.httpUser, "cloud");
    EXPECT_EQ(s.notifyPhones, "a:1;");
    EXPECT_EQ(s.eelink.portName, "/dev/ttyUSB0");
    EXPECT_TRUE(s.liveMark.isShowCameraName);
    EXPECT_FALSE(s.isPlatformSmsEnabled);
    s.isPlatformSmsEnabled = true;
    s.save();
    s.resetToBuiltIn();
    s.load();
    EXPECT_TRUE(s.isPlatformSmsEnabled);
}

TEST_F(SettingsTest, LocalPasswordKeptOnlyAsHash)
{
    writeConfig(R"({"localUser": "op", "localPassword": "secret1"})");
    AppSettings& s = AppSettings::instance();
    s.load();
#ifdef PYRO_HAVE_PASSWORD_HASH
    EXPECT_TRUE(s.localPassword.startsWith("pbkdf2_sha256$"));
    s.save();
    EXPECT_FALSE(readConfig().contains("secret1"));
#else
    GTEST_SKIP() << "no password hash without the records database";
#endif
}

class RegistryTest : public WorkDirTest {};

TEST_F(RegistryTest, LoadsDefaultsAbsentValuesAndOwners)
{
    writeConfig(R"({"devices": [
        {"userId": "__", "name": "A", "alarmTemp": [37000], "filterPara": {},
         "irStretchPara": {"isEnabled": true, "lowTemp": 31000}, "innerBodyAlarmTemp": [37000, 41000]},
        {"userId": "__", "group": "G2", "name": "B", "filterPara": {"minArea": 20}, "irCmdPort": "x"},
        {"userId": "__", "group": "G2"},
        7,
        {"userId": "other__user", "group": "G3", "name": "C", "irSerialNum": "55"}]})");
    auto& reg = DeviceRegistry::instance();
    reg.load();
    ASSERT_EQ(reg.devices().size(), 2);
    EXPECT_EQ(reg.otherDevices().size(), 1);
    EXPECT_EQ(reg.groups(), QStringList({"default", "G2"}));
    const auto a = reg.find("default", "A");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->alarmTemp[0], 36000);
    EXPECT_EQ(a->alarmTemp[1], 42500);
    EXPECT_EQ(a->innerBodyAlarmTemp[0], 37000);
    EXPECT_EQ(a->innerBodyAlarmTemp[1], 41000);
    EXPECT_EQ(a->targetTempRange[0], 28000);
    EXPECT_EQ(a->irStretchPara.isEnabled, 0);
    EXPECT_EQ(a->irStretchPara.lowTemp, 31000);
    EXPECT_EQ(a->visUserName, ""); // read from a file without the key
    const auto b = reg.find("G2", "B");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->minArea, 20);
    EXPECT_EQ(b->minDuration, 500);
    EXPECT_EQ(b->irCmdPort, 33596);
    EXPECT_FALSE(reg.find("G3", "C"));
    EXPECT_EQ(makeCameraConfig()->visUserName, "admin");
    EXPECT_EQ(makeCameraConfig()->visUserPwd, CameraDefaults::visUserPwd());
}

TEST_F(RegistryTest, RoundTripKeepsOtherUsersAndProtectsPasswords)
{
    writeConfig(R"({"localUser": "op", "devices": [
        {"userId": "__op", "group": "G", "name": "A", "irSerialNum": "1", "visUserPwd": "clearpw", "irUserPwd": "irpw",
         "alarmTemp": [35000, 41000], "isThroughServerHttp": true},
        {"userId": "x__y", "group": "H", "name": "Z", "visUserPwd": "otherpw"}]})");
    AppSettings::instance().load();
    auto& reg = DeviceRegistry::instance();
    reg.load();
    ASSERT_EQ(reg.devices().size(), 1);
    EXPECT_EQ(reg.find("G", "A")->visUserPwd, "clearpw");
    AppSettings::instance().save();

    const QByteArray text = readConfig();
    EXPECT_FALSE(text.contains("clearpw"));
    EXPECT_FALSE(text.contains("irpw"));
    EXPECT_FALSE(text.contains("otherpw"));
    EXPECT_TRUE(text.contains("enc1:"));
    EXPECT_EQ(QFileInfo("Storage/Local/secret.key").permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    const QJsonArray devs = QJsonDocument::fromJson(text).object().value("devices").toArray();
    ASSERT_EQ(devs.size(), 2);
    EXPECT_EQ(devs[0].toObject().value("userId").toString(), "__op");
    EXPECT_EQ(devs[1].toObject().value("userId").toString(), "x__y");

    reg.reset();
    reg.load();
    const auto a = reg.find("G", "A");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->visUserPwd, "clearpw");
    EXPECT_EQ(a->irUserPwd, "irpw");
    EXPECT_EQ(a->alarmTemp[0], 35000);
    EXPECT_TRUE(a->isThroughServerHttp);
    EXPECT_EQ(reg.otherDevices().value(0)->visUserPwd, "otherpw");

    // After the local user changes, the devices are written with the new owner id.
    AppSettings::instance().localUser = "op2";
    AppSettings::instance().save();
    AppSettings::instance().localUser = "op";
    reg.reset();
    reg.load();
    EXPECT_EQ(reg.devices().size(), 0);
}

TEST_F(RegistryTest, ListOperations)
{
    auto& reg = DeviceRegistry::instance();
    auto c1 = makeCameraConfig();
    c1->group = "G"; c1->name = "A"; c1->irIpAddr = "127.0.0.5"; c1->irSerialNum = "11";
    auto c2 = makeCameraConfig();
    c2->group = "G"; c2->name = "B"; c2->irSerialNum = "12";
    EXPECT_TRUE(reg.add("G", "A", c1));
    EXPECT_FALSE(reg.add("G", "A", c2));
    EXPECT_TRUE(reg.add("G", "B", c2));
    EXPECT_EQ(reg.last(), c2);
    EXPECT_TRUE(reg.containsIrIp("127.0.0.5"));
    EXPECT_EQ(reg.groupOfSerial("12"), "G");
    EXPECT_EQ(reg.groupOfSerial("99"), "");
    reg.setIrIpBySerial("12", "127.0.0.6");
    EXPECT_EQ(c2->irIpAddr, "127.0.0.6");
    reg.registerGroup("H");
    reg.renameGroup("G", "H");
    EXPECT_EQ(reg.groups(), QStringList({"H", "H"}));
    EXPECT_EQ(c1->group, "H");
    reg.setCurrentGroup("H");
    reg.setCurrentName("A");
    EXPECT_TRUE(reg.isCurrent("H", "A"));
    EXPECT_FALSE(reg.isCurrent("H", "B"));
    reg.remove("H", "A");
    reg.remove("H", "B");
    EXPECT_TRUE(reg.devices().isEmpty());
    EXPECT_EQ(reg.groups(), QStringList({"H"}));
}

TEST_F(RegistryTest, StorageFolderNamesAreSafe)
{
    EXPECT_EQ(deviceStorageDir("N", "S"), "Storage/Data/N(S)");
    const QDateTime may(QDate(2021, 5, 17), QTime(12, 0), Qt::LocalTime);
    EXPECT_EQ(deviceMonthDirName(may.toMSecsSinceEpoch(), "N", "S"), "N(S)/2021.05");
    const struct { const char* in; const char* out; } rows[] = {
        {"../../etc", "etc"}, {"a/b\\c", "abc"}, {".hidden", "hidden"}, {"cam\x01\n1", "cam1"}, {"Cam 1", "Cam 1"}};
    for (const auto& r : rows)
        EXPECT_EQ(safeFolderName(QString::fromUtf8(r.in)), r.out) << r.in;
    EXPECT_EQ(deviceStorageDir("../x", "1/2"), "Storage/Data/x(12)");
    const QString dir = deviceMonthDir(may.toMSecsSinceEpoch(), "Storage/Data/N(S)", true);
    EXPECT_EQ(dir, "Storage/Data/N(S)/2021.05");
    EXPECT_TRUE(QDir(dir).exists());
}

TEST_F(RegistryTest, SecretsRejectTamperingAndKeepClearValues)
{
    const QString p = SecretStore::protect("pw");
    EXPECT_TRUE(SecretStore::isProtected(p));
    EXPECT_NE(SecretStore::protect("pw"), p); // fresh nonce each time
    EXPECT_EQ(SecretStore::unprotect(p), "pw");
    QString bad = p;
    bad[bad.size() - 3] = bad[bad.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_EQ(SecretStore::unprotect(bad), "");
    EXPECT_EQ(SecretStore::unprotect("legacy"), "legacy");
    EXPECT_EQ(SecretStore::protect(""), "");
}

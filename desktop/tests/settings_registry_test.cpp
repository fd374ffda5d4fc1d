#include "QtTestEnv.h"
#include "../database/tests/private_mount.h"
#include "ConfigFlushHook.h"
#include "FileHelpers.h"
#include "LatestFileWriter.h"
#include "ScreeningValues.h"
#include "SecretStore.h"
#include "Util.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#ifdef PYRO_HAVE_PASSWORD_HASH
#include "password_hash.h"
#endif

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
    EXPECT_TRUE(PasswordHash::isHash(s.localPassword));
    s.save();
    EXPECT_FALSE(readConfig().contains("secret1"));
#else
    GTEST_SKIP() << "no password hash without the records database";
#endif
}

TEST_F(SettingsTest, CloudLinkAccountIsASettingKeptProtectedOnceChanged)
{
    AppSettings& s = AppSettings::instance();
    s.load();
    EXPECT_EQ(s.cloudLinkUser, "admin");
    EXPECT_EQ(s.cloudLinkPassword, "kiv805");
    // The factory account stays out of the file, so existing files keep their text.
    EXPECT_FALSE(s.toJson().contains("cloudLinkPassword"));

    s.cloudLinkUser = QStringLiteral("linker");
    s.cloudLinkPassword = QStringLiteral("n3w-link-pw");
    s.save();
    EXPECT_FALSE(readConfig().contains("n3w-link-pw"));
    EXPECT_TRUE(SecretStore::isProtected(s.toJson().value("cloudLinkPassword").toString()));
    s.resetToBuiltIn();
    s.load();
    EXPECT_EQ(s.cloudLinkUser, "linker");
    EXPECT_EQ(s.cloudLinkPassword, "n3w-link-pw");
}

namespace {
// The SMS recipients of each configuration text, in the order given.
QStringList phonesOf(const QList<QByteArray>& texts)
{
    QStringList phones;
    for (const QByteArray& t : texts)
        phones << QJsonDocument::fromJson(t).object().value("notifyPhones").toString();
    return phones;
}
} // namespace

// Saves land on the disk in the order they were made, and a save made while an earlier one still waits for the
// writer takes its place: the file never gets an older text over a newer one. Each save returns at once, the
// disk held or not.
TEST_F(SettingsTest, SavesLandInOrderTheNewestInPlaceOfOneNotYetBegun)
{
    AppSettings& s = AppSettings::instance();
    auto saveWith = [&s](const QString& phones) {
        s.notifyPhones = phones;
        s.save();
    };
    {
        ConfigFlushHook disk;
        disk.hold();
        QElapsedTimer made;
        made.start();
        saveWith("first");
        ASSERT_TRUE(disk.waitUntilHeld(5000)) << "the first save is not being written";
        saveWith("second");
        saveWith("third");
        EXPECT_LT(made.elapsed(), ConfigFlushHook::kHoldMs / 2) << "the saves waited for the disk";
        disk.release();
        ASSERT_TRUE(AppSettings::waitForWrites());
        EXPECT_EQ(phonesOf(disk.texts()), (QStringList{"first", "third"}));
    }
    EXPECT_EQ(QJsonDocument::fromJson(readConfig()).object().value("notifyPhones").toString(), "third");

    // Many saves on a slow disk: each text that lands is newer than the one before it, the last the newest.
    ConfigFlushHook slow(20);
    for (int i = 0; i < 40; ++i)
        saveWith(QString::number(i));
    ASSERT_TRUE(AppSettings::waitForWrites());
    const QStringList landed = phonesOf(slow.texts());
    ASSERT_FALSE(landed.isEmpty());
    for (int i = 1; i < landed.size(); ++i)
        EXPECT_LT(landed[i - 1].toInt(), landed[i].toInt()) << landed.join(' ').toStdString();
    EXPECT_EQ(landed.last(), "39");
}

// A writer that ends (at the process's end) writes the newest text still waiting before it is gone.
TEST_F(SettingsTest, AWriterThatEndsWritesTheNewestTextStillWaiting)
{
    const QString path = FileHelpers::absolutePath(AppSettings::configPath());
    auto textOf = [](const char* phones) {
        return QJsonDocument(QJsonObject{{"notifyPhones", QString::fromLatin1(phones)}}).toJson();
    };
    ConfigFlushHook disk;
    {
        std::vector<std::tuple<QString, bool, QString>> told;
        {
            LatestFileWriter writer([&told](const QString& p, bool written, const QString& error) {
                told.emplace_back(p, written, error);
            });
            disk.hold();
            writer.write(path, textOf("old"));
            ASSERT_TRUE(disk.waitUntilHeld(5000));
            writer.write(path, textOf("newer"));
            writer.write(path, textOf("newest"));
            EXPECT_FALSE(writer.waitForWritten(100)) << "a write the disk holds is not done";
            disk.release();
        }
        EXPECT_EQ(phonesOf(disk.texts()), (QStringList{"old", "newest"}));
        EXPECT_EQ(told.size(), 2u);
        for (const auto& t : told)
            EXPECT_EQ(t, std::make_tuple(path, true, QString()));
    }
    EXPECT_EQ(readConfig(), textOf("newest"));
}

class RegistryTest : public WorkDirTest {};

// Screening values of the file that can never alarm, or let no face be measured, and ports that name no
// port give way to the built-in ones; the log and the start-up notice name the device and the value, and the
// built-in value is saved.
TEST_F(RegistryTest, UnscreenableValuesGiveWayToBuiltInOnesAndAreTold)
{
    const struct {
        const char* members;  // of the device object
        const char* key;      // where the value sits in the saved object
        QJsonValue used;
        const char* told;     // in the notice, besides the device's name; null: nothing told
    } cases[] = {
        {R"("alarmTemp": [-273150, 2147483647])", "alarmTemp", QJsonArray{36000, 42500},
         "alarm threshold -273.150 - 2147483.647℃"},
        {R"("alarmTemp": [2147483647, -2147483648])", "alarmTemp", QJsonArray{36000, 42500},
         "alarm threshold 2147483.647 - -2147483.648℃"},
        {R"("alarmTemp": [37000, 37000])", "alarmTemp", QJsonArray{36000, 42500}, "alarm threshold 37.0 - 37.0℃"},
        {R"("innerBodyAlarmTemp": [42500, 37300])", "innerBodyAlarmTemp", QJsonArray{37300, 42500},
         "inner-body alarm threshold 42.5 - 37.3℃"},
        {R"("filterPara": {"targetTempRange": [42500, 28000]})", "targetTempRange", QJsonArray{28000, 42500},
         "target temperature range 42.5 - 28.0℃"},
        {R"("filterPara": {"targetTempRange": [-100000, 42500]})", "targetTempRange", QJsonArray{28000, 42500},
         "target temperature range -100.0 - 42.5℃"},
        {R"("autoAlarmTemp": 2147483647)", "autoAlarmTemp", 36500, "automatic threshold 2147483.647℃"},
        {R"("alarmTemp": [35000, 41000], "filterPara": {"targetTempRange": [30000, 45000]})", "alarmTemp",
         QJsonArray{35000, 41000}, nullptr},
        // In the inner-body mode of the run, 37.3 - 42.5 alarms on surface readings of 35.9 - 41.1.
        {R"("filterPara": {"targetTempRange": [28000, 36000]})", "targetTempRange", QJsonArray{28000, 42500},
         "target temperature range 28.0 - 36.0℃ of the configuration file holds less than 1.0℃ of the surface "
         "readings on which the inner-body alarm threshold 37.3 - 42.5℃ alarms (35.9 - 41.1℃); 28.0 - 42.5℃ is "
         "used."},
        // A band whose top lies below a plain fever (its low end plus 3 degrees) would not alarm on one.
        {R"("innerBodyAlarmTemp": [49000, 50000])", "innerBodyAlarmTemp", QJsonArray{37300, 42500},
         "inner-body alarm threshold 49.0 - 50.0℃ of the configuration file ends below a plain fever of 52.0℃, "
         "which would not alarm; the built-in 37.3 - 42.5℃ is used."},
        {R"("innerBodyAlarmTemp": [37300, 37800])", "innerBodyAlarmTemp", QJsonArray{37300, 42500},
         "inner-body alarm threshold 37.3 - 37.8℃ of the configuration file ends below a plain fever of 40.3℃, "
         "which would not alarm; the built-in 37.3 - 42.5℃ is used."},
        // A target range that holds a degree of the alarming readings but ends below a plain fever (40.3, a
        // surface reading of 38.9): it is judged by the fevers it lets through.
        {R"("filterPara": {"targetTempRange": [28000, 37000]})", "targetTempRange", QJsonArray{28000, 42500},
         "target temperature range 28.0 - 37.0℃ of the configuration file leaves out fevers of 37.3 - 40.3℃ where "
         "the camera's ambient reference is 25.0℃, which would raise no alarm; 28.0 - 42.5℃ is used, which holds "
         "their readings at every ambient reference a site's camera meets (10.0 - 35.0℃). It screens body "
         "temperatures up to 43.9℃."},
        {R"("filterPara": {"targetTempRange": [28000, 38900]})", "targetTempRange", QJsonArray{28000, 38900},
         nullptr},
        // A forehead band set low in the inner-body mode of the run is not the one that alarms.
        {R"("alarmTemp": [30000, 32000])", "alarmTemp", QJsonArray{30000, 32000}, nullptr},
        {R"("isAutoAlarmEnabled": true, "autoAlarmTemp": 30000, "filterPara": {"targetTempRange": [28000, 30500]})",
         "targetTempRange", QJsonArray{28000, 42500},
         "target temperature range 28.0 - 30.5℃ of the configuration file holds less than 1.0℃ of the surface "
         "readings on which the automatic threshold 30.0℃ alarms (30.0 - 41.1℃); 28.0 - 42.5℃ is used."},
        // A 16-bit port only: 99999 would link port 34463.
        {R"("irCmdPort": 99999)", "irCmdPort", 33596, "command port 99999"},
        {R"("irImgPort": 0)", "irImgPort", 33597, "image port 0"},
        {R"("irImgPort": -33597)", "irImgPort", 33597, "image port -33597"},
        {R"("irCmdPort": 65535, "irImgPort": 1)", "irCmdPort", 65535, nullptr},
    };
    ScreeningValues::setSurfaceScale([](int, int innerBody) { return innerBody - 1400; });
    const std::shared_ptr<void> unscale(nullptr, [](void*) { ScreeningValues::setSurfaceScale(nullptr); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        DeviceRegistry::instance().reset();
        StartupNotices::take();
        writeConfig(QByteArray(R"({"devices": [{"userId": "__", "name": "Gate 3", )") + c.members + "}]}");
        AppSettings::instance().load();
        DeviceRegistry::instance().load();
        AppSettings::instance().save();

        const QJsonObject saved =
            QJsonDocument::fromJson(readConfig()).object().value("devices").toArray().at(0).toObject();
        const QJsonValue used = QByteArray(c.key) == "targetTempRange"
            ? saved.value("filterPara").toObject().value(c.key) : saved.value(c.key);
        EXPECT_EQ(used, c.used);
        const auto notices = StartupNotices::take();
        if (!c.told) {
            EXPECT_TRUE(notices.isEmpty());
            continue;
        }
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices[0].kind, StartupNotices::Kind::ValueReplaced);
        ASSERT_TRUE(bool(notices[0].text));
        const QString text = notices[0].text();
        EXPECT_TRUE(text.startsWith("Gate 3: ")) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.told))) << text.toStdString();
    }
}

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

namespace {
QStringList damagedCopies()
{
    return QDir("Storage/Local").entryList({"group_cfg.json.damaged-*"}, QDir::Files);
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A case of its own: no kept copies, built-in settings, no devices, no notices.
void startAfresh()
{
    for (const QString& f : damagedCopies())
        QFile::remove("Storage/Local/" + f);
    AppSettings::instance().resetToBuiltIn();
    DeviceRegistry::instance().reset();
    StartupNotices::take();
}

// Start-up and exit as the program runs them: settings, devices, then the save on close.
void loadAndSave()
{
    AppSettings::instance().load();
    DeviceRegistry::instance().load();
    AppSettings::instance().save();
    EXPECT_TRUE(AppSettings::waitForWrites());
}

const char kTwoDevices[] = R"({
    "storageCapacity": 2048,
    "tempUnit": 1,
    "devices": [
        {"userId": "__", "group": "Gate", "name": "Cam 1", "irSerialNum": "1001", "irIpAddr": "127.0.0.61"},
        {"userId": "__", "group": "Hall", "name": "Cam 2", "irSerialNum": "1002", "irIpAddr": "127.0.0.62"}
    ],
    "notifyPhones": "a:1;"
})";
} // namespace

TEST_F(SettingsTest, DamagedFileIsKeptAndItsReadablePartRecovered)
{
    const QByteArray whole(kTwoDevices);
    const int cutInSecond = whole.indexOf("\"irSerialNum\": \"1002\"");
    const struct {
        const char* what;
        QByteArray text;
        int devices;        // recovered
        int capacity;       // recovered, or the default
    } cases[] = {
        {"cut in the second device", whole.left(cutInSecond), 1, 2048},
        {"cut after the devices", whole.left(whole.indexOf("\"notifyPhones\"")), 2, 2048},
        {"garbage after the first device",
         whole.left(whole.indexOf("{\"userId\": \"__\", \"group\": \"Hall\"")) + "\x01\x02garbage" +
             whole.mid(whole.indexOf("{\"userId\": \"__\", \"group\": \"Hall\"")),
         1, 2048},
        {"top level is an array", "[1, 2, 3]", 0, 10240},
        {"devices are no array", R"({"storageCapacity": 4096, "devices": {"name": "Cam 1"}})", 0, 4096},
        {"binary garbage", QByteArray("\x00\xff\xfe{{[", 6), 0, 10240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        writeConfig(c.text);

        loadAndSave();

        // The damaged text is kept byte for byte; the user is told once.
        const QStringList kept = damagedCopies();
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(fileBytes("Storage/Local/" + kept[0]), c.text);
        const auto notices = StartupNotices::take();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices[0].kind, StartupNotices::Kind::ConfigKept);
        EXPECT_TRUE(notices[0].detail.endsWith(kept[0]));

        // What could be read is in use and written to the new file, which is whole again.
        EXPECT_EQ(DeviceRegistry::instance().devices().size(), c.devices);
        EXPECT_EQ(AppSettings::instance().storageCapacity, c.capacity);
        // Keys the damage took keep their built-in values, in memory and in the new file.
        EXPECT_EQ(AppSettings::instance().httpPort, 443);
        EXPECT_TRUE(AppSettings::instance().httpAddr.startsWith("https://"));
        EXPECT_FALSE(AppSettings::instance().isShowColorbar);
        EXPECT_TRUE(AppSettings::instance().isKeepImageRatio);
        EXPECT_FALSE(AppSettings::instance().liveMark.isShowCameraName);
        const QJsonDocument written = QJsonDocument::fromJson(readConfig());
        ASSERT_TRUE(written.isObject());
        EXPECT_EQ(written.object().value("httpPort").toInt(), 443);
        EXPECT_EQ(written.object().value("httpAddr").toString(), AppSettings::instance().httpAddr);
        const QJsonArray devs = written.object().value("devices").toArray();
        ASSERT_EQ(devs.size(), c.devices);
        if (c.devices > 0) {
            EXPECT_EQ(devs[0].toObject().value("name").toString(), "Cam 1");
            EXPECT_EQ(devs[0].toObject().value("irIpAddr").toString(), "127.0.0.61");
        }
    }
}

// Damage inside one device's object (a value JSON has no form for) costs that device only; when none
// can be read, the exit does not put an empty list in their place.
TEST_F(SettingsTest, DamageInsideADeviceCostsOnlyThatDevice)
{
    const auto device = [](const char* name, const char* extra) {
        return QByteArray(R"({"userId": "__", "name": ")") + name + R"(", "irIpAddr": "127.0.0.7")" + extra + "}";
    };
    const struct {
        const char* what;
        QByteArray devices;
        QStringList recovered;
    } cases[] = {
        {"NaN in the first", device("Cam 1", R"(, "sampleRate": NaN)") + "," + device("Cam 2", "") + "," +
                                 device("Cam 3", ""), {"Cam 2", "Cam 3"}},
        {"1e999 in the first", device("Cam 1", R"(, "filterPara": {"minArea": 1e999})") + "," +
                                   device("Cam 2", "") + "," + device("Cam 3", ""), {"Cam 2", "Cam 3"}},
        {"NaN in the middle one", device("Cam 1", "") + "," + device("Cam 2", R"(, "deviceId": NaN)") + "," +
                                      device("Cam 3", ""), {"Cam 1", "Cam 3"}},
        {"every one damaged", device("Cam 1", R"(, "deviceId": NaN)") + "," + device("Cam 2", R"(, "x": 1e999)"),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        const QByteArray text = "{\"storageCapacity\": 2048, \"devices\": [" + c.devices + "], \"tempUnit\": 1}";
        writeConfig(text);

        loadAndSave();

        QStringList names;
        for (const CameraConfigPtr& d : DeviceRegistry::instance().devices())
            names << d->name;
        EXPECT_EQ(names, c.recovered);
        // Members on either side of the damage are read.
        EXPECT_EQ(AppSettings::instance().storageCapacity, 2048);
        EXPECT_EQ(AppSettings::instance().tempUnit, 1);
        const auto notices = StartupNotices::take();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices[0].kind, StartupNotices::Kind::ConfigKept);
        EXPECT_EQ(notices[0].count, c.recovered.size());
        if (c.recovered.isEmpty()) {
            // The damaged file stays in place (and its copy aside) rather than an empty list.
            EXPECT_EQ(readConfig(), text);
        } else {
            const QJsonArray written = QJsonDocument::fromJson(readConfig()).object().value("devices").toArray();
            ASSERT_EQ(written.size(), c.recovered.size());
            EXPECT_EQ(written[0].toObject().value("name").toString(), c.recovered[0]);
        }
    }
}

// The exit on a full disk: the save fails and the good file stays as it was, with no temporary file left.
TEST_F(SettingsTest, AFullDiskAtExitLeavesTheConfigurationAsItWas)
{
    dbtest::PrivateMount disk;
    const std::string why = disk.mount(QDir("Storage/Local").absolutePath(), "256k");
    if (!why.empty())
        GTEST_SKIP() << why;
    writeConfig(kTwoDevices);
    loadAndSave();
    const QByteArray good = readConfig();
    ASSERT_GT(good.size(), 500);
    {
        QFile filler("Storage/Local/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    AppSettings::instance().notifyPhones = QString(6000, QLatin1Char('9'));  // the new text is longer
    AppSettings::instance().save();
    EXPECT_EQ(readConfig(), good);
    EXPECT_EQ(QDir("Storage/Local").entryList(QDir::Files | QDir::Hidden),
              (QStringList{"filler", "group_cfg.json"}));

    // Room again: the next save writes the whole new text.
    QFile::remove("Storage/Local/filler");
    AppSettings::instance().save();
    EXPECT_TRUE(readConfig().contains(QByteArray(6000, '9')));
}

// A power cut right after the first save that follows a damaged file: the copy kept aside is whole, as the
// new (shorter) file is. The folder is an ext4 image; the cut is the disk shut down without its journal.
TEST_F(SettingsTest, TheDamagedFileKeptAsideOutlivesAPowerCutAfterTheNextSave)
{
    dbtest::PrivateMount disk;
    const QString image = tmp.filePath("local.img");
    const QString local = QDir("Storage/Local").absolutePath();
    const std::string why = disk.mountImage(image, local);
    if (!why.empty())
        GTEST_SKIP() << why;
    QByteArray damaged = QByteArray(kTwoDevices).left(QByteArray(kTwoDevices).indexOf("\"notifyPhones\""));
    damaged += "\"padding\": \"" + QByteArray(64 * 1024, 'p');  // cut off inside a long text
    writeConfig(damaged);
    ::sync();

    loadAndSave();
    ASSERT_EQ(damagedCopies().size(), 1);
    ASSERT_TRUE(disk.dropOut());
    disk.unmount();
    ASSERT_EQ(disk.mountImage(image, local), std::string());

    const QStringList kept = damagedCopies();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(fileBytes("Storage/Local/" + kept[0]), damaged);
    EXPECT_EQ(QJsonDocument::fromJson(readConfig()).object().value("devices").toArray().size(), 2);
}

TEST_F(SettingsTest, ValidFileIsNotKeptAside)
{
    writeConfig(kTwoDevices);
    loadAndSave();
    EXPECT_TRUE(damagedCopies().isEmpty());
    EXPECT_TRUE(StartupNotices::take().isEmpty());
    EXPECT_EQ(DeviceRegistry::instance().devices().size(), 2);
    EXPECT_EQ(AppSettings::instance().tempUnit, 1);
}

TEST_F(SettingsTest, ValuesOutsideTheSettingsChoicesFallBack)
{
    const struct {
        const char* json;
        int (*field)();
        int expected;
    } cases[] = {
        {R"({"storageCapacity": -5})", [] { return AppSettings::instance().storageCapacity; }, 10240},
        {R"({"storageCapacity": 0})", [] { return AppSettings::instance().storageCapacity; }, 10240},
        {R"({"storageCapacity": 1})", [] { return AppSettings::instance().storageCapacity; }, 1},
        {R"({"tempUnit": 2})", [] { return AppSettings::instance().tempUnit; }, 0},
        {R"({"tempUnit": 1})", [] { return AppSettings::instance().tempUnit; }, 1},
        {R"({"saveImgInterval": 0})", [] { return AppSettings::instance().saveImgInterval; }, 30},
        {R"({"saveImgInterval": 1000000})", [] { return AppSettings::instance().saveImgInterval; }, 30},
        {R"({"saveImgInterval": 999999})", [] { return AppSettings::instance().saveImgInterval; }, 999999},
        {R"({"saveImgIntervalUnit": -1})", [] { return AppSettings::instance().saveImgIntervalUnit; }, 1},
        {R"({"saveImgIntervalUnit": 2})", [] { return AppSettings::instance().saveImgIntervalUnit; }, 2},
        {R"({"httpPort": 70000})", [] { return AppSettings::instance().httpPort; }, 0},
        {R"({"httpPort": 8443})", [] { return AppSettings::instance().httpPort; }, 8443},
        {R"({"objectDetectLevel": 3})", [] { return AppSettings::instance().objectDetectLevel; }, 1},
        {R"({"temperatureMode": -1})", [] { return AppSettings::instance().temperatureMode; }, 1},
        {R"({"temperatureMode": 0})", [] { return AppSettings::instance().temperatureMode; }, 0},
        {R"({"appLanguage": 7})", [] { return AppSettings::instance().appLanguage; }, 1},
        {R"({"eelink": {"baudRate": 14400}})", [] { return AppSettings::instance().eelink.baudRate; }, 9600},
        {R"({"eelink": {"baudRate": 115200}})", [] { return AppSettings::instance().eelink.baudRate; }, 115200},
        {R"({"eelink": {"dataBits": 9}})", [] { return AppSettings::instance().eelink.dataBits; }, 8},
        {R"({"eelink": {"parity": 5}})", [] { return AppSettings::instance().eelink.parity; }, 0},
        {R"({"eelink": {"stopBits": 3}})", [] { return AppSettings::instance().eelink.stopBits; }, 0},
        {R"({"eelink": {"flowControl": -2}})", [] { return AppSettings::instance().eelink.flowControl; }, 0},
    };
    for (const auto& c : cases) {
        AppSettings::instance().resetToBuiltIn();
        writeConfig(c.json);
        AppSettings::instance().load();
        EXPECT_EQ(c.field(), c.expected) << c.json;
    }
}

class SecretKeyTest : public WorkDirTest {
protected:
    // A file of two devices whose passwords were protected with the key now in the key file.
    QByteArray protectedConfig()
    {
        const QString a = SecretStore::protect("cam-pass-1");
        const QString b = SecretStore::protect("vis-pass-2");
        const QString text = QStringLiteral(R"({"devices": [
            {"userId": "__", "group": "G", "name": "A", "irUserPwd": "%1"},
            {"userId": "__", "group": "G", "name": "B", "visUserPwd": "%2"}]})").arg(a, b);
        key = fileBytes(SecretStore::keyFile());
        stored = QStringList{a, b};
        return text.toUtf8();
    }
    void restartSecretStore() { SecretStore::setKeyFile(SecretStore::keyFile()); }
    // The key file holding `bytes` (a key put back, or a damaged one).
    void putKeyFile(const QByteArray& bytes)
    {
        QFile::remove(SecretStore::keyFile());
        QFile f(SecretStore::keyFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray key;
    QStringList stored;
};

TEST_F(SecretKeyTest, PasswordsSurviveAMissingOrDamagedKeyFile)
{
    for (const QByteArray& damage : {QByteArray(), QByteArray("short")}) {
        SCOPED_TRACE(damage.isEmpty() ? "missing key" : "damaged key");
        QFile::remove(SecretStore::keyFile());
        restartSecretStore();
        DeviceRegistry::instance().reset();
        StartupNotices::take();
        writeConfig(protectedConfig());

        // The key is lost or damaged before the next start.
        QFile::remove(SecretStore::keyFile());
        if (!damage.isEmpty()) {
            QFile f(SecretStore::keyFile());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(damage);
        }
        restartSecretStore();
        loadAndSave();

        EXPECT_EQ(DeviceRegistry::instance().find("G", "A")->irUserPwd, "");
        const auto notices = StartupNotices::take();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices[0].kind, StartupNotices::Kind::PasswordsKept);
        // Written back as they were, and no new key replaced the lost one.
        const QByteArray text = readConfig();
        EXPECT_TRUE(text.contains(stored[0].toUtf8()));
        EXPECT_TRUE(text.contains(stored[1].toUtf8()));
        EXPECT_EQ(fileBytes(SecretStore::keyFile()), damage);

        // Restoring the key brings the passwords back.
        QFile::remove(SecretStore::keyFile());
        {
            QFile f(SecretStore::keyFile());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(key);
        }
        restartSecretStore();
        DeviceRegistry::instance().reset();
        DeviceRegistry::instance().load();
        EXPECT_EQ(DeviceRegistry::instance().find("G", "A")->irUserPwd, "cam-pass-1");
        EXPECT_EQ(DeviceRegistry::instance().find("G", "B")->visUserPwd, "vis-pass-2");
        EXPECT_TRUE(StartupNotices::take().isEmpty());
    }
}

// A password typed after the key was lost is kept for the next start, without replacing the lost key: once
// the user restores it, the older passwords come back too.
TEST_F(SecretKeyTest, APasswordTypedAfterTheKeyWasLostIsKeptAndRestoringTheKeyBringsBackTheOthers)
{
    for (const QByteArray& damage : {QByteArray(), QByteArray("short")}) {
        SCOPED_TRACE(damage.isEmpty() ? "missing key" : "damaged key");
        for (const QString& f : QDir("Storage/Local").entryList({"secret.key*"}, QDir::Files))
            QFile::remove("Storage/Local/" + f);
        restartSecretStore();
        DeviceRegistry::instance().reset();
        writeConfig(protectedConfig());
        QFile::remove(SecretStore::keyFile());
        if (!damage.isEmpty())
            putKeyFile(damage);
        auto start = [&] {
            restartSecretStore();
            DeviceRegistry::instance().reset();
            AppSettings::instance().load();
            DeviceRegistry::instance().load();
            StartupNotices::take();
        };

        start();
        DeviceRegistry::instance().find("G", "A")->irUserPwd = "typed-later";
        AppSettings::instance().save();
        EXPECT_FALSE(readConfig().contains("typed-later"));

        start();
        EXPECT_EQ(DeviceRegistry::instance().find("G", "A")->irUserPwd, "typed-later");
        EXPECT_EQ(DeviceRegistry::instance().find("G", "B")->visUserPwd, "");
        EXPECT_EQ(fileBytes(SecretStore::keyFile()), damage) << "the lost key is never replaced";
        AppSettings::instance().save();
        EXPECT_TRUE(readConfig().contains(stored[1].toUtf8())) << "the other password is kept as it was";

        putKeyFile(key);
        start();
        EXPECT_EQ(DeviceRegistry::instance().find("G", "A")->irUserPwd, "typed-later");
        EXPECT_EQ(DeviceRegistry::instance().find("G", "B")->visUserPwd, "vis-pass-2");
    }
}

// The settings' own passwords (SMS gateway, cloud link) that do not decrypt are written back as they were,
// not dropped: restoring the key restores them.
TEST_F(SecretKeyTest, SettingsPasswordsThatDoNotDecryptAreWrittenBackAsTheyWere)
{
    const QString sms = SecretStore::protect("sms-pass");
    const QString link = SecretStore::protect("link-pass");
    key = fileBytes(SecretStore::keyFile());
    writeConfig(QStringLiteral(R"({"smsPassword": "%1", "cloudLinkPassword": "%2"})").arg(sms, link).toUtf8());
    QFile::remove(SecretStore::keyFile());
    restartSecretStore();
    loadAndSave();
    EXPECT_EQ(AppSettings::instance().smsPassword, "");
    EXPECT_EQ(AppSettings::instance().cloudLinkPassword, "");
    const QByteArray text = readConfig();
    EXPECT_TRUE(text.contains(sms.toUtf8()));
    EXPECT_TRUE(text.contains(link.toUtf8()));

    putKeyFile(key);
    restartSecretStore();
    AppSettings::instance().resetToBuiltIn();
    AppSettings::instance().load();
    EXPECT_EQ(AppSettings::instance().smsPassword, "sms-pass");
    EXPECT_EQ(AppSettings::instance().cloudLinkPassword, "link-pass");
}

TEST_F(SecretKeyTest, NewKeyOnlyWhenNoProtectedValueExists)
{
    // Clear values of an earlier version and no key: the first save makes one.
    writeConfig(R"({"devices": [{"userId": "__", "group": "G", "name": "A", "irUserPwd": "old-clear"}]})");
    loadAndSave();
    EXPECT_EQ(fileBytes(SecretStore::keyFile()).size(), 32);
    EXPECT_FALSE(readConfig().contains("old-clear"));
    EXPECT_TRUE(StartupNotices::take().isEmpty());
}

namespace {
int noHardLinks(const char*, const char*)
{
    errno = EPERM;  // what FAT and exFAT answer to link()
    return -1;
}
int noRenameWithoutReplace(const char*, const char*)
{
    errno = EINVAL;  // a file system that knows no rename flags
    return -1;
}
// Puts the given naming calls in place for one scope.
struct NamingCalls {
    explicit NamingCalls(const FileHelpers::NewNameCalls& calls) { FileHelpers::setNewNameCalls(calls); }
    ~NamingCalls() { FileHelpers::setNewNameCalls({}); }
};
} // namespace

// A data folder on a USB stick: no hard links, and on some file systems no rename that refuses to replace
// either. The key is still made, with its mode, never over another key, and no temporary file stays.
TEST_F(SecretKeyTest, KeyIsMadeAndPasswordsKeptWhereTheFileSystemHasNoHardLinks)
{
    const struct {
        const char* what;
        FileHelpers::NewNameCalls calls;
    } cases[] = {
        {"no hard links", {noHardLinks, nullptr}},
        {"no hard links, no rename without replace", {noHardLinks, noRenameWithoutReplace}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(SecretStore::keyFile());
        restartSecretStore();
        DeviceRegistry::instance().reset();
        writeConfig(R"({"devices": [{"userId": "__", "group": "G", "name": "A", "irUserPwd": "cam-pass-1"}]})");
        {
            NamingCalls calls(c.calls);
            loadAndSave();
        }
        const QByteArray key = fileBytes(SecretStore::keyFile());
        EXPECT_EQ(key.size(), 32);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(SecretStore::keyFile()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_FALSE(readConfig().contains("cam-pass-1"));
        EXPECT_EQ(QDir("Storage/Local").entryList(QDir::Files | QDir::Hidden),
                  (QStringList{"group_cfg.json", "secret.key"}));

        // The next start reads the password back with that key.
        restartSecretStore();
        DeviceRegistry::instance().reset();
        DeviceRegistry::instance().load();
        EXPECT_EQ(DeviceRegistry::instance().find("G", "A")->irUserPwd, "cam-pass-1");

        // A second writer never replaces the key.
        NamingCalls calls(c.calls);
        QString error;
        EXPECT_FALSE(FileHelpers::writeNew(SecretStore::keyFile(), QByteArray(32, 'x'), 0600, &error));
        EXPECT_TRUE(error.contains(QString::fromLocal8Bit(std::strerror(EEXIST)))) << error.toStdString();
        EXPECT_EQ(fileBytes(SecretStore::keyFile()), key);
        EXPECT_EQ(QDir("Storage/Local").entryList(QDir::Files | QDir::Hidden),
                  (QStringList{"group_cfg.json", "secret.key"}));
    }
}

// The storage operations on a real file: results, failure values, ranges, users and alarm logs.
#include "db_test_support.h"
#include "password_hash.h"

using namespace dbtest;

namespace {

// Each test starts with an open DBImpl on the fixture's file. The tests call the storage methods
// through db and read the tables back with sql(), so what a method returns is checked against what
// the file holds.
class StorageTest : public DbFileTest {
protected:
    void SetUp() override {
        DbFileTest::SetUp();
        db = openDb();
        // Lines logged while the database was opened are dropped here, so the checks on
        // log.errors() and log.contains() see only what the test itself caused.
        log.clear();
    }
    // Returns what insertRoi returns: the new row's id, or -1 on failure. Status 0 is an active
    // region, and the target region test uses 2 for a removed one. Device 1 and preset 1 need no
    // rows of their own.
    int addRoi(const QString& name, int status = 0, int device = 1, int preset = 1) {
        DbRoi r;
        r.name = name;
        r.shape = 1;
        r.points = "10,20;30,40";
        r.alarm_temp = "36000,37300";
        r.alarm_type = "0";
        r.emissivity = 0.95f;
        r.status = status;
        r.device_id = device;
        r.preset_id = preset;
        return db->insertRoi(&r);
    }
    // The default record id 1 need not exist: most tests add temperatures without adding a record
    // first. A test that deletes records passes the real id instead.
    int addTemperature(int roi, const QString& time, int level = 0, int device = 1, int preset = 1, int record = 1) {
        DbTemperature t;
        t.roi_id = roi;
        t.capture_time = time;
        t.alarm_level = level;
        t.device_id = device;
        t.preset_id = preset;
        t.record_id = record;
        t.target_temp = 36500;
        return db->insertTemperature(&t);
    }
    int addRecord(const QString& time, int device = 1, int preset = 1) {
        DbRecord r;
        r.capture_time = time;
        r.device_id = device;
        r.preset_id = preset;
        return db->insertRecord(&r);
    }
    std::unique_ptr<DBImpl> db;
};

// A null pointer has to be refused before any SQL is prepared. The empty error log shows this,
// since a statement that failed would have left a line there.
TEST_F(StorageTest, NullRecordsGiveFailureWithoutAStatement) {
    EXPECT_EQ(db->insertDevice(nullptr), -1);
    EXPECT_EQ(db->insertRoi(nullptr), -1);
    EXPECT_EQ(db->insertPreset(nullptr), -1);
    EXPECT_EQ(db->insertRecord(nullptr), -1);
    EXPECT_EQ(db->insertTemperature(nullptr), -1);
    EXPECT_EQ(db->insertUser(nullptr), -1);
    EXPECT_EQ(db->insertAlarmLog(nullptr), -1);
    EXPECT_FALSE(db->updateRoi(1, nullptr));
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(StorageTest, DevicesRoundTripAndLookups) {
    DbDevice d;
    d.serial_number = "SN1";
    d.name = "door";
    const int id = db->insertDevice(&d);
    ASSERT_GT(id, 0);
    // The same serial number and name again break the unique key, so the second insert gives -1
    // and a log line rather than the id of the existing row.
    EXPECT_EQ(db->insertDevice(&d), -1);  // unique (serial, name)
    EXPECT_TRUE(log.contains("Fail to insert device - "));

    // In lookups -1 as the status matches any status. The new device has status 0, so asking for
    // status 1 finds nothing and gives 0; -1 as a result is kept for a statement that failed.
    EXPECT_EQ(db->queryDeviceId("SN1", "door", -1), id);
    EXPECT_EQ(db->queryDeviceId("SN1", "door", 1), 0);
    EXPECT_EQ(db->queryDeviceId("SN1", "other", -1), 0);
    EXPECT_EQ(db->queryDeviceIdBySerial("SN1", 0), id);
    DbDevice out;
    EXPECT_TRUE(db->queryDeviceById(id, out));
    EXPECT_EQ(out.name, QStringLiteral("door"));
    EXPECT_FALSE(db->queryDeviceById(id + 1, out));
    DbDevice bySerial;
    EXPECT_EQ(db->queryDeviceBySerial("SN1", -1, &bySerial), id);
    EXPECT_EQ(bySerial.serial_number, QStringLiteral("SN1"));
    // Without a place to put the row this lookup gives 0 even though the device exists. The preset
    // and region lookups give -1 in the same case, and the user lookups still give the id, so
    // callers can't treat them alike.
    EXPECT_EQ(db->queryDeviceBySerial("SN1", -1, nullptr), 0);

    // A device refuses -1 as a stored status, the value that means any status in its lookups.
    // Presets and regions do accept it, as their tests show.
    EXPECT_FALSE(db->setDeviceStatus(id, -1));
    EXPECT_TRUE(db->setDeviceStatus(id, 3));
    EXPECT_TRUE(db->updateDeviceName(id, "hall"));
    std::list<DbDevice> list(1);  // appended to, never cleared
    // The list starts with one blank entry, so a size of 2 proves that the match was added behind
    // it. The query for status 0 then matches nothing, which still counts as success and leaves
    // the list alone.
    EXPECT_TRUE(db->queryDevices(3, list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.back().name, QStringLiteral("hall"));
    EXPECT_EQ(list.back().status, 3);
    EXPECT_TRUE(db->queryDevices(0, list));
    EXPECT_EQ(list.size(), 2u);

    EXPECT_FALSE(db->deviceHasRecords(id));
    // The record carries the device's real id, because deviceHasRecords looks for records that
    // refer to it.
    addRecord("2020-05-01 00:00:00.000", id, 1);
    EXPECT_TRUE(db->deviceHasRecords(id));
}

// Values are bound, never pasted: quotes and SQL in texts are stored as they are.
TEST_F(StorageTest, TextsWithQuotesAreStoredLiterally) {
    // If the text were pasted into the statement, its quote would end the literal and the rest
    // would run as SQL. Bound, it comes back byte for byte, and the lookup by the same text has to
    // find the row too.
    DbDevice d;
    d.serial_number = "x'); DROP TABLE base_brxdevice; --";
    d.name = "o'hara \"1\"";
    const int id = db->insertDevice(&d);
    ASSERT_GT(id, 0);
    EXPECT_EQ(db->queryDeviceId(d.serial_number, d.name, -1), id);
    EXPECT_EQ(sql("SELECT name FROM base_brxdevice"), "o'hara \"1\"");
}

TEST_F(StorageTest, PresetsOrderedAndLookedUp) {
    // The orders go in as 3, -1, 0, so a list sorted as -1, 0, 3 can't come from insertion order.
    // The preset with order -1 gets the index -99, by which the lookups below find it.
    for (int order : {3, -1, 0}) {
        DbPreset p;
        p.name = QStringLiteral("p%1").arg(order);
        p.index = order == -1 ? -99 : order;
        p.order = order;
        p.device_id = 7;
        ASSERT_GT(db->insertPreset(&p), 0);
    }
    std::list<DbPreset> list;
    EXPECT_TRUE(db->queryPresets(7, -1, list));
    std::vector<int> orders;
    for (auto& p : list) orders.push_back(p.order);
    EXPECT_EQ(orders, (std::vector<int>{-1, 0, 3}));

    const int def = db->queryPresetId(7, -99, -1);
    ASSERT_GT(def, 0);
    DbPreset out;
    EXPECT_EQ(db->queryPreset(7, -99, 0, &out), def);
    EXPECT_EQ(out.name, QStringLiteral("p-1"));
    EXPECT_EQ(db->queryPreset(7, -99, 0, nullptr), -1);
    // An empty name alone doesn't tell a missing preset from a failed query. The ran flag does: it
    // is true for id 999, which has no row, and false in the test with dropped tables.
    bool ran = false;
    EXPECT_EQ(db->queryPresetName(def, &ran), QStringLiteral("p-1"));
    EXPECT_TRUE(ran);
    EXPECT_EQ(db->queryPresetName(999, &ran), QString());
    EXPECT_TRUE(ran);

    EXPECT_TRUE(db->setPresetStatus(def, -1));  // -1 is stored for presets
    // After the status became -1 the preset is found only by a lookup for any status; a lookup for
    // status 0 no longer matches it and gives 0.
    EXPECT_EQ(db->queryPresetId(7, -99, -1), def);
    EXPECT_EQ(db->queryPresetId(7, -99, 0), 0);

    // Two of the three presets go, index 0 by device and index, and index -99 by its id. That
    // leaves index 3 for deletePresets, which clears the whole device.
    EXPECT_TRUE(db->deletePreset(7, 0, -1));
    EXPECT_TRUE(db->deletePresetById(def));
    list.clear();
    db->queryPresets(7, -1, list);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_TRUE(db->deletePresets(7, -1));
    list.clear();
    db->queryPresets(7, -1, list);
    EXPECT_TRUE(list.empty());

    EXPECT_FALSE(db->presetHasRecords(5));
    // Preset 5 has no row of its own; the record that names it is enough for the answer to be yes.
    addRecord("2020-05-01 00:00:00.000", 1, 5);
    EXPECT_TRUE(db->presetHasRecords(5));
}

TEST_F(StorageTest, RegionsRoundTripUpdateAndStatus) {
    const int id = addRoi("A");
    ASSERT_GT(id, 0);
    DbRoi out;
    EXPECT_EQ(db->queryRoi(1, 1, "A", 0, &out), id);
    EXPECT_EQ(out.points, QStringLiteral("10,20;30,40"));
    EXPECT_EQ(out.alarm_temp, QStringLiteral("36000,37300"));
    EXPECT_FLOAT_EQ(out.emissivity, 0.95f);
    // queryRoi needs a place for the row and gives -1 without one, although the region exists.
    // queryRoiId is the call for the id alone.
    EXPECT_EQ(db->queryRoi(1, 1, "A", 0, nullptr), -1);
    EXPECT_EQ(db->queryRoiId(1, 1, "A", 0), id);
    EXPECT_EQ(db->queryRoiId(1, 2, "A", 0), 0);

    // The copy keeps the stored fields, and status and ref_count are then set to 9. Both must read
    // 0 afterwards, since updateRoi leaves them to setRoiStatus and to the temperature inserts.
    DbRoi change = out;
    change.name = "B";
    change.points = "1,2";
    change.status = 9;     // not rewritten
    change.ref_count = 9;  // not rewritten
    EXPECT_TRUE(db->updateRoi(id, &change));
    std::list<DbRoi> rois;
    EXPECT_TRUE(db->queryRois(1, 1, -1, rois));
    ASSERT_EQ(rois.size(), 1u);
    EXPECT_EQ(rois.front().name, QStringLiteral("B"));
    EXPECT_EQ(rois.front().points, QStringLiteral("1,2"));
    EXPECT_EQ(rois.front().status, 0);
    EXPECT_EQ(rois.front().ref_count, 0);

    // Status -1 is stored as it is for a region, so the region is still found by a lookup for any
    // status but not by one for status 0.
    EXPECT_TRUE(db->setRoiStatus(id, -1));
    EXPECT_EQ(db->queryRoiId(1, 1, "B", -1), id);
    EXPECT_EQ(db->queryRoiId(1, 1, "B", 0), 0);

    EXPECT_TRUE(db->deleteRoi(1, 1, "B", -1));
    EXPECT_EQ(db->queryRoiId(1, 1, "B", -1), 0);
    addRoi("C");
    addRoi("D", 2);
    // Only rows with status 2 are deleted, so D goes and C, with status 0, is the one region left.
    EXPECT_TRUE(db->deleteRois(1, 1, 2));
    rois.clear();
    db->queryRois(1, 1, -1, rois);
    ASSERT_EQ(rois.size(), 1u);
    EXPECT_TRUE(db->deleteRoiById(rois.front().id));
}

// insertTemperature writes the row and also adds one to ref_count of its region. Two inserts take
// the count from 0 to 2.
TEST_F(StorageTest, TemperatureRaisesRefCountAndAcceptsUnknownRegion) {
    const int roi = addRoi("A");
    EXPECT_FALSE(db->roiHasTemperatures(roi));
    EXPECT_GT(addTemperature(roi, "2020-05-01 10:00:00.000"), 0);
    EXPECT_GT(addTemperature(roi, "2020-05-01 10:00:01.000"), 0);
    EXPECT_EQ(sql(QStringLiteral("SELECT ref_count FROM base_brxroi WHERE id=%1").arg(roi)), "2");
    EXPECT_TRUE(db->roiHasTemperatures(roi));
    // An update that matches no region is not an error, so the temperature is stored all the same.
    // The next test covers the other case, where the update itself fails.
    EXPECT_GT(addTemperature(4242, "2020-05-01 10:00:00.000"), 0);  // no region row: nothing raised
    std::list<DbTemperature> rows;
    EXPECT_TRUE(db->queryTemperatures(roi, rows));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.front().target_temp, 36500);
    EXPECT_EQ(rows.front().capture_time, QStringLiteral("2020-05-01 10:00:00.000"));
}

TEST_F(StorageTest, TemperatureNotInsertedWhenRefCountFails) {
    const int roi = addRoi("A");
    // With the region table gone the ref_count update can't run. The insert then has to report -1
    // and leave no temperature behind, so that a row is never stored without being counted.
    sql("DROP TABLE base_brxroi");
    EXPECT_EQ(addTemperature(roi, "2020-05-01 10:00:00.000"), -1);
    EXPECT_TRUE(log.contains("Fail to update roi ref count "));
    EXPECT_EQ(sql("SELECT count(*) FROM base_brxtemperature"), "0");
}

// Ranges are inclusive; a `to` given to the second covers that whole second, so a day ending at 23:59:59
// counts the rows of its last second, and the count, list and delete families agree.
TEST_F(StorageTest, RangesCoverTheWholeLastSecond) {
    const int roi = addRoi("T");
    // One row lies just before the day, one just after it and five inside it. The two rows at
    // 23:59:59.000 and 23:59:59.999 tell a bound that covers the second from one that stops at its
    // start.
    const char* times[] = {"2020-04-30 23:59:59.999", "2020-05-01 00:00:00.000", "2020-05-01 12:00:00.000",
                           "2020-05-01 23:59:58.999", "2020-05-01 23:59:59.000", "2020-05-01 23:59:59.999",
                           "2020-05-02 00:00:00.000"};
    for (const char* t : times) addTemperature(roi, t);
    const QString from = "2020-05-01 00:00:00", to = "2020-05-01 23:59:59";
    // The closed range leaves out the first and last rows and gives 5. An empty bound leaves that
    // side open: from alone gives 6, to alone gives 6, and neither gives all 7.
    EXPECT_EQ(db->countTemperatures(roi, 0, from, to), 5);
    EXPECT_EQ(db->countTemperatures(roi, 0, from, {}), 6);
    EXPECT_EQ(db->countTemperatures(roi, 0, {}, to), 6);
    EXPECT_EQ(db->countTemperatures(roi, 0), 7);
    EXPECT_EQ(db->countTemperatures(roi, 1), 0);
    // This bound has milliseconds, so it isn't widened: the row at .000 counts and the one at .999
    // doesn't, which makes 4.
    EXPECT_EQ(db->countTemperatures(roi, 0, from, "2020-05-01 23:59:59.000"), 4);  // exact bound stays exact
    std::list<DbTemperature> rows;
    EXPECT_TRUE(db->queryTemperatures(roi, from, to, rows));
    EXPECT_EQ(rows.size(), 5u);
    // The delete must take the same 5 rows that the count and the list found, leaving the 2
    // outside the day.
    EXPECT_TRUE(db->deleteTemperatures(1, 1, from, to));
    EXPECT_EQ(db->countTemperatures(roi, 0), 2);
}

TEST_F(StorageTest, DeleteRecordsRemovesTemperaturesThenRecordsUpToTo) {
    const int roi = addRoi("A");
    for (const char* t : {"2020-05-01 10:00:00.000", "2020-05-02 10:00:00.000"}) {
        // Each temperature is tied to the record of the same time, so that after the delete both
        // tables can be checked for the same remaining time.
        const int rec = addRecord(t);
        addTemperature(roi, t, 0, 1, 1, rec);
    }
    addRecord("2020-05-01 10:00:00.000", 2, 1);  // another device
    // An empty from leaves the start open, so everything of device 1 and preset 1 up to the end of
    // 1 May goes. The record of 2 May and the one of device 2 stay.
    EXPECT_TRUE(db->deleteRecords(1, 1, {}, "2020-05-01 23:59:59"));
    EXPECT_EQ(sql("SELECT capture_time FROM base_brxrecord WHERE device_id=1"), "2020-05-02 10:00:00.000");
    EXPECT_EQ(sql("SELECT capture_time FROM base_brxtemperature"), "2020-05-02 10:00:00.000");
    EXPECT_EQ(sql("SELECT count(*) FROM base_brxrecord WHERE device_id=2"), "1");
    // ref_count only goes up: two temperatures were added and one was deleted, yet it stays at 2.
    // It can't be read as the number of rows that exist now.
    EXPECT_EQ(sql(QStringLiteral("SELECT ref_count FROM base_brxroi WHERE id=%1").arg(roi)), "2");  // untouched
    // With no bounds every record of device 1 and preset 1 goes, so the one row left in the table
    // is that of device 2.
    EXPECT_TRUE(db->deleteRecords(1, 1));
    EXPECT_EQ(sql("SELECT count(*) FROM base_brxrecord"), "1");
}

// Here no target is -1, not 0 as in the other id lookups. A region T with status 2 is passed over,
// so a removed T and an active T can stand side by side under one device and preset.
TEST_F(StorageTest, TargetRegionIsTheOneNotRemoved) {
    EXPECT_EQ(db->queryTargetRoiId(1, 1), -1);
    const int removed = addRoi("T", 2);
    EXPECT_EQ(db->queryTargetRoiId(1, 1), -1);
    const int active = addRoi("T", 0);
    EXPECT_EQ(db->queryTargetRoiId(1, 1), active);
    EXPECT_NE(removed, active);
    EXPECT_EQ(db->queryTargetRoiId(1, 2), -1);
}

// A failing statement reports failure (never a count, an empty list or a found row) and logs a line.
TEST_F(StorageTest, FailingStatementsReportFailure) {
    // Dropping the tables makes each statement below fail. The tests above fix 0 as the answer for
    // no match, so -1 here shows that callers can tell a failure from an empty result.
    sql("DROP TABLE base_brxtemperature; DROP TABLE base_brxroi; DROP TABLE base_brxdevice; "
        "DROP TABLE base_brxpreset; DROP TABLE base_brxrecord; DROP TABLE base_user; DROP TABLE base_alarmlog");
    std::list<DbDevice> devices;
    std::list<DbPreset> presets;
    std::list<DbRoi> rois;
    std::list<DbTemperature> temps;
    std::list<DbUser> users;
    std::list<DbAlarmLog> logs;
    DbDevice device;
    DbUser user;
    EXPECT_EQ(db->countTemperatures(1, 0, "a", "b"), -1);
    EXPECT_EQ(db->queryTargetRoiId(1, 1), -1);
    EXPECT_EQ(db->queryRoiId(1, 1, "A", 0), -1);
    EXPECT_EQ(db->queryDeviceId("s", "n", -1), -1);
    EXPECT_EQ(db->queryDeviceBySerial("s", -1, &device), -1);
    EXPECT_EQ(db->queryPresetId(1, -99, -1), -1);
    EXPECT_EQ(db->queryUserByName("admin", &user), -1);
    EXPECT_EQ(db->queryUserById(1, nullptr), -1);
    EXPECT_FALSE(db->queryDevices(-1, devices));
    EXPECT_FALSE(db->queryDeviceById(1, device));
    EXPECT_FALSE(db->queryPresets(1, -1, presets));
    EXPECT_FALSE(db->queryRois(1, 1, 0, rois));
    EXPECT_FALSE(db->queryTemperatures(1, temps));
    EXPECT_FALSE(db->queryUsers(users));
    EXPECT_FALSE(db->queryAlarmLogs(logs, 0, 20, {}));
    EXPECT_FALSE(db->deleteRecords(1, 1));
    EXPECT_FALSE(db->deleteRoiById(1));
    EXPECT_FALSE(db->deleteUserByName("x"));
    EXPECT_FALSE(db->setRoiStatus(1, 2));
    EXPECT_FALSE(db->updateLastLoginTime("admin"));
    // The flag starts as true, so the check proves that the call cleared it.
    bool ran = true;
    db->queryPresetName(1, &ran);
    EXPECT_FALSE(ran);
    // Existence tests answer "yes" when they cannot tell, so nothing gets deleted on a guess.
    EXPECT_TRUE(db->roiHasTemperatures(1));
    EXPECT_TRUE(db->deviceHasRecords(1));
    EXPECT_TRUE(db->presetHasRecords(1));
    EXPECT_TRUE(devices.empty() && presets.empty() && rois.empty() && temps.empty() && users.empty());
    // By now 24 calls have failed. The bound of 20 asks for about one line per call without fixing
    // the exact number.
    EXPECT_GE(log.errors().size(), 20u);
    EXPECT_TRUE(log.contains("Fail to query temperatures - "));
    EXPECT_TRUE(log.contains("Fail to update status for base_brxroi."));
}

TEST_F(StorageTest, TransactionsCommitAndRollBack) {
    ASSERT_TRUE(db->beginTransaction());
    // Transactions don't nest. The refused second begin leaves the first one open, which is why
    // the record added next still disappears with the rollback.
    EXPECT_FALSE(db->beginTransaction());
    EXPECT_TRUE(log.contains("Fail to start transaction - "));
    addRecord("2020-05-01 00:00:00.000");
    EXPECT_TRUE(db->rollback());
    EXPECT_EQ(sql("SELECT count(*) FROM base_brxrecord"), "0");
    ASSERT_TRUE(db->beginTransaction());
    addRecord("2020-05-01 00:00:00.000");
    EXPECT_TRUE(db->commit());
    EXPECT_EQ(sql("SELECT count(*) FROM base_brxrecord"), "1");
    // The commit above ended the transaction, so a commit with none open reports failure.
    EXPECT_FALSE(db->commit());
}

TEST_F(StorageTest, UserPasswordsAreStoredAsHashes) {
    // The letters outside ASCII check that the password is turned into bytes the same way when it
    // is hashed and when it is verified.
    const QString typed = QStringLiteral("pässwörd_密码");
    DbUser u(20, "carol", typed);
    u.email = "c@example.org";
    const int id = db->insertUser(&u);
    ASSERT_GT(id, 0);
    // The name is already taken, so the insert gives -1; u still holds the clear password and
    // would have been hashed again.
    EXPECT_EQ(db->insertUser(&u), -1);  // unique name

    // The column holds a hash as Base64 text that fits its declared VARCHAR(64), for every account.
    const QString column = QString::fromStdString(sql("SELECT password FROM base_user WHERE name='carol'"));
    EXPECT_EQ(column.size(), 64);
    EXPECT_TRUE(QByteArray::fromBase64Encoding(column.toLatin1(), QByteArray::AbortOnBase64DecodingErrors));
    // The maximum runs over all users, so it also covers the admin account that the database
    // already holds without this test adding it.
    EXPECT_EQ(sql("SELECT max(length(password)) FROM base_user"), "64");
    const QString stored = PasswordHash::fromColumn(column);
    EXPECT_TRUE(PasswordHash::isCurrent(stored));
    EXPECT_FALSE(stored.contains(typed));

    DbUser out;
    EXPECT_EQ(db->queryUserByName("carol", &out), id);
    // Reading a user gives the form that PasswordHash::verify takes, not the Base64 text of the
    // column. The storage layer converts in both directions.
    EXPECT_EQ(out.password, stored);
    EXPECT_TRUE(PasswordHash::verify(typed, out.password));
    EXPECT_EQ(out.rank, 20);
    EXPECT_EQ(out.create_time.size(), 19);
    // User lookups accept a null output and still give the id, so they can serve as a test for
    // existence. An unknown name gives 0.
    EXPECT_EQ(db->queryUserByName("carol", nullptr), id);
    EXPECT_EQ(db->queryUserByName("nobody", &out), 0);
    EXPECT_EQ(db->queryUserById(id, nullptr), id);

    // A value already in the hash form passes through unchanged (an unedited password field).
    out.phone = "123";
    // The user read above goes back with one field changed. If its password were hashed a second
    // time, the user could no longer log in after an edit of the phone number.
    EXPECT_TRUE(db->updateUserByName("carol", &out));
    DbUser again;
    db->queryUserById(id, &again);
    EXPECT_EQ(again.password, stored);
    EXPECT_EQ(again.phone, QStringLiteral("123"));
    EXPECT_EQ(again.create_time, out.create_time);

    // This text isn't in the hash form, so the update takes it for a newly typed password and
    // hashes it. The creation time set beside it must be ignored.
    again.password = "newpass";
    again.create_time = "1999-01-01 00:00:00";  // never rewritten
    EXPECT_TRUE(db->updateUserById(id, &again));
    DbUser third;
    db->queryUserById(id, &third);
    EXPECT_TRUE(PasswordHash::verify("newpass", third.password));
    EXPECT_EQ(third.create_time, out.create_time);

    EXPECT_TRUE(db->updateLastLoginTime("carol"));
    db->queryUserById(id, &third);
    // 19 characters is the length of a time without milliseconds, such as 2020-05-01 08:00:00.
    EXPECT_EQ(third.last_login_time.size(), 19);

    std::list<DbUser> users;
    EXPECT_TRUE(db->queryUsers(users));
    // The two users are carol and the built-in admin. Neither delete call spares admin, so the
    // table ends up empty.
    EXPECT_EQ(users.size(), 2u);
    EXPECT_TRUE(db->deleteUserById(id));
    EXPECT_TRUE(db->deleteUserByName("admin"));
    users.clear();
    db->queryUsers(users);
    EXPECT_TRUE(users.empty());
}

// The test binary runs in a UTC+8 zone (TZ=Asia/Shanghai).
TEST_F(StorageTest, AlarmLogsStoreUtcAndPageNewestFirst) {
    DbAlarmLog l;
    // Callers give and get local time while the column holds UTC, so 08:00 here is stored as 00:00
    // and read back as 08:00. The start time of a query is converted too.
    l.capture_time = "2020-05-01 08:00:00";
    l.target_temp = 37800;
    l.roi_name = "T";
    ASSERT_GT(db->insertAlarmLog(&l), 0);
    EXPECT_EQ(sql("SELECT capture_time FROM base_alarmlog"), "2020-05-01 00:00:00");
    std::list<DbAlarmLog> out;
    // The start time is inclusive: the log of 08:00:00 is found from 08:00:00 and no longer from
    // 08:00:01.
    EXPECT_TRUE(db->queryAlarmLogs(out, 0, 20, "2020-05-01 08:00:00"));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.front().capture_time, QStringLiteral("2020-05-01 08:00:00"));
    EXPECT_EQ(out.front().target_temp, 37800);
    out.clear();
    EXPECT_TRUE(db->queryAlarmLogs(out, 0, 20, "2020-05-01 08:00:01"));
    EXPECT_TRUE(out.empty());

    // A text that isn't a time can't be converted to UTC, so the insert and the query both fail
    // instead of storing or comparing it as it is.
    l.capture_time = "not a time";
    EXPECT_EQ(db->insertAlarmLog(&l), -1);
    EXPECT_FALSE(db->queryAlarmLogs(out, 0, 20, "garbage"));

    ASSERT_TRUE(db->beginTransaction());
    // Log i is taken at 10:i and carries i as its temperature, so the temperature tells which log
    // came back. One transaction around the loop spares a commit per row.
    for (int i = 1; i <= 45; ++i) {
        l.capture_time = QStringLiteral("2020-06-01 10:%1:00").arg(i, 2, 10, QLatin1Char('0'));
        l.target_temp = i;
        db->insertAlarmLog(&l);
    }
    ASSERT_TRUE(db->commit());
    out.clear();
    // The arguments are the offset and the number of rows. Newest first, the first 20 rows are 45
    // to 26, so the page at offset 20 runs from 25 down to 6. The start time keeps out the log of
    // May.
    EXPECT_TRUE(db->queryAlarmLogs(out, 20, 20, "2020-06-01 00:00:00"));
    ASSERT_EQ(out.size(), 20u);
    EXPECT_EQ(out.front().target_temp, 25);  // second page of the newest-first list
    EXPECT_EQ(out.back().target_temp, 6);
}

}  // namespace

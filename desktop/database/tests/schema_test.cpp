// Opening, schema creation and version rules, checked through the storage and through the sqlite3 tool.
#include "db_schema.h"
#include "db_test_support.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

using namespace dbtest;

namespace {

// The fixture adds nothing of its own and only gives these tests their suite name. The tests work
// on one database file from two sides: the storage object opens and writes it, and sql() reads or
// prepares the same file apart from that object. A file meant to look old or damaged is therefore
// built with sql() before the storage first opens it.
class SchemaTest : public DbFileTest {};

TEST_F(SchemaTest, FreshFileHasTablesIndexesSettingsAndBuiltInAccount) {
    auto db = openDb();
    EXPECT_EQ(db->version(), QStringLiteral("0.0.2"));
    EXPECT_TRUE(db->walEnabled());

    // The sqlite_% filter drops SQLite's own tables, such as the sqlite_sequence that
    // AUTOINCREMENT brings with it. The list is exact, so a new table has to be added here in name
    // order.
    EXPECT_EQ(sql("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
              "base_alarmlog\nbase_brxdevice\nbase_brxpreset\nbase_brxrecord\nbase_brxroi\nbase_brxsetting\n"
              "base_brxtemperature\nbase_user");
    // Here the same filter hides the automatic indexes SQLite makes for keys that are not integer
    // row ids, such as the name key of the settings.
    EXPECT_EQ(sql("SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
              "base_alarmlog_capture_time_idx\nbase_brxpreset_device_id_idx\nbase_brxpreset_order_idx\n"
              "base_brxrecord_capture_time_idx\nbase_brxrecord_device_id_idx\nbase_brxrecord_preset_id_idx\n"
              "base_brxroi_device_id_idx\nbase_brxroi_preset_id_idx\nbase_brxtemperature_capture_time_idx\n"
              "base_brxtemperature_device_id_idx\nbase_brxtemperature_preset_id_idx\n"
              "base_brxtemperature_record_id_idx\nbase_brxtemperature_roi_id_idx\nbase_user_name_idx\n"
              "serial_number_name_idx");
    // Ordering by rowid gives the order of insertion, so this fixes the order of the rows as well
    // as their values.
    EXPECT_EQ(sql("SELECT name || '=' || value FROM base_brxsetting ORDER BY rowid"),
              "rootDir=Storage\ndataDir=Storage/Data\nlocalDir=Storage/Local\ndbVersion=0.0.2");
    EXPECT_EQ(sql("SELECT name || ',' || rank FROM base_user"), "admin,0");
    // WAL mode is stored in the file itself, which is why a separate connection sees it too.
    EXPECT_EQ(sql("PRAGMA journal_mode"), "wal");

    // Uniqueness and direction of the indexes.
    EXPECT_EQ(sql("SELECT \"unique\" FROM pragma_index_list('base_brxdevice') WHERE name='serial_number_name_idx'"),
              "1");
    // The pair is unique, not the serial number alone: two devices may share a serial number if
    // their names differ.
    EXPECT_EQ(sql("SELECT name FROM pragma_index_info('serial_number_name_idx') ORDER BY seqno"),
              "serial_number\nname");
    EXPECT_EQ(sql("SELECT \"unique\" FROM pragma_index_list('base_user') WHERE name='base_user_name_idx'"), "1");
    // Column ids count from 0, so cid 1 is capture_time, after id; desc 1 means the newest times
    // come first in the index.
    EXPECT_EQ(sql("SELECT desc FROM pragma_index_xinfo('base_alarmlog_capture_time_idx') WHERE cid=1"), "1");
    EXPECT_TRUE(log.errors().empty()) << ::testing::PrintToString(log.errors());
}

// Column names, types and order are read by the external history viewer.
TEST_F(SchemaTest, ColumnsHaveTheFixedNamesTypesAndOrder) {
    auto db = openDb();
    struct Case {
        const char* table;
        const char* columns;
    };
    // Each entry is the column name, its declared type and its NOT NULL flag, joined by bars: "id
    // INTEGER 1" is a column id of type INTEGER that refuses NULL. The comparison is letter for
    // letter, so a changed length or spelling fails.
    const Case cases[] = {
        {"base_brxsetting", "name VARCHAR(64) 1|value VARCHAR(256) 1"},
        {"base_brxdevice", "id INTEGER 1|serial_number VARCHAR(64) 1|name VARCHAR(128) 1|status INTEGER 1"},
        {"base_brxpreset",
         "id INTEGER 1|name VARCHAR(128) 1|index INTEGER 1|order INTEGER 1|status INTEGER 1|device_id INTEGER 1|"
         "decsription VARCHAR(128) 1"},
        {"base_brxroi",
         "id INTEGER 1|name VARCHAR(128) 1|shape SMALLINT(6) 1|points VARCHAR(256) 1|alarm_temp VARCHAR(128) 1|"
         "alarm_type VARCHAR(32) 1|emissivity DECIMAL(5, 2) 1|status INTEGER 1|ref_count INTEGER 1|"
         "preset_id INTEGER 1|device_id INTEGER 1"},
        {"base_brxrecord",
         "id INTEGER 1|capture_time DATETIME 1|alarm_level TINYINT(1) 1|roi_count INTEGER 1|envs VARCHAR(320) 1|"
         "status INTEGER 1|preset_id INTEGER 1|device_id INTEGER 1|dir_name VARCHAR(256) 1|"
         "ir_filename VARCHAR(256) 1|video_filename VARCHAR(256) 1|vis_filename VARCHAR(256) 1"},
        {"base_brxtemperature",
         "id INTEGER 1|capture_time DATETIME 1|is_sibling_alarm TINYINT(1) 1|target_temp INTEGER 1|"
         "max_temp INTEGER 1|max_fixed_temp INTEGER 1|min_temp INTEGER 1|min_fixed_temp INTEGER 1|"
         "ave_temp INTEGER 1|ave_fixed_temp INTEGER 1|alarm_level TINYINT(1) 1|status INTEGER 1|"
         "roi_id INTEGER 1|record_id INTEGER 1|preset_id INTEGER 1|device_id INTEGER 1"},
        {"base_user",
         "id INTEGER 1|name VARCHAR(64) 1|password VARCHAR(64) 1|rank INTEGER 1|create_time DATETIME 1|"
         "last_login_time DATETIME 1|email VARCHAR(128) 1|phone VARCHAR(32) 1|decsription VARCHAR(128) 1"},
        {"base_alarmlog",
         "id INTEGER 1|capture_time DATETIME 1|target_temp INTEGER 1|alarm_level INTEGER 1|ipaddr VARCHAR(64) 1|"
         "roi_name VARCHAR(128) 1|device_name VARCHAR(128) 1|handling_status VARCHAR(32) 1|"
         "decsription VARCHAR(32) 1"},
    };
    for (const Case& c : cases) {
        // The inner SELECT sorts by cid because group_concat joins rows as they arrive. The name
        // notnull is quoted because it is also an SQL keyword.
        const std::string got = sql(QStringLiteral("SELECT group_concat(name || ' ' || type || ' ' || \"notnull\", "
                                                   "'|') FROM (SELECT * FROM pragma_table_info('%1') ORDER BY cid)")
                                        .arg(QLatin1String(c.table)));
        EXPECT_EQ(got, c.columns) << c.table;
    }
    // Every table but the settings starts with an autoincrement key.
    EXPECT_EQ(sql("SELECT count(*) FROM sqlite_master WHERE type='table' AND sql LIKE '%INTEGER PRIMARY KEY "
                  "AUTOINCREMENT NOT NULL%'"),
              "7");
}

// The braces end the first handle before the file is changed, so the second openDb() meets an
// existing, complete database.
TEST_F(SchemaTest, ReopeningCreatesNothingAgain) {
    { auto db = openDb(); }
    // This extra row is a marker: the final count of 2, admin and bob, shows the table was neither
    // emptied nor seeded again.
    sql("INSERT INTO base_user(name,password,rank,create_time,last_login_time,email,phone,decsription) "
        "VALUES('bob','eA==',20,'','','','','')");
    auto db = openDb();
    EXPECT_EQ(sql("SELECT count(*) FROM base_user WHERE name='admin'"), "1");
    EXPECT_EQ(sql("SELECT count(*) FROM base_brxsetting"), "4");
    EXPECT_EQ(sql("SELECT count(*) FROM base_user"), "2");
}

TEST_F(SchemaTest, VersionRules) {
    struct Case {
        const char* stored;
        // Tells whether the stored file itself stays in use. open() succeeds in every case, since
        // a refused file is replaced by a new one.
        bool opens;
        const char* versionAfter;
    };
    // Compared as numbers: 0.0.10 is a later schema than 0.0.2, so it is refused like 0.0.3: never written
    // into, kept aside as it is, and a new file of the current schema takes its place.
    const Case cases[] = {{"0.0.3", false, "0.0.2"}, {"0.0.10", false, "0.0.2"}, {"0.1", false, "0.0.2"},
                          {"0.0.1", true, "0.0.1"}, {"0.0.2", true, "0.0.2"}};
    for (const Case& c : cases) {
        // Clears the files left by the previous case, so that each stored version starts from a
        // file built just below.
        for (const QString& f : QDir(dir.path()).entryList(QDir::Files)) QFile::remove(dir.filePath(f));
        sql(QStringLiteral("CREATE TABLE base_brxsetting (name VARCHAR(64) PRIMARY KEY NOT NULL,value VARCHAR(256) "
                           "NOT NULL); INSERT INTO base_brxsetting VALUES('dbVersion','%1');")
                .arg(QLatin1String(c.stored)));
        DBImpl db(path, QStringLiteral("test"));
        EXPECT_TRUE(db.open()) << c.stored;
        EXPECT_EQ(db.version(), QLatin1String(c.versionAfter)) << c.stored;
        EXPECT_EQ(db.keptAside().isEmpty(), c.opens) << c.stored;
        if (!c.opens) {
            // The new file is closed first; the path from keptAside() is still needed afterwards
            // to look into the old one.
            db.close();
            QSqlDatabase kept = QSqlDatabase::addDatabase("QSQLITE", "kept");
            kept.setDatabaseName(db.keptAside());
            ASSERT_TRUE(kept.open());
            QSqlQuery q(kept);
            ASSERT_TRUE(q.exec("SELECT value FROM base_brxsetting WHERE name='dbVersion'") && q.next());
            EXPECT_EQ(q.value(0).toString(), QLatin1String(c.stored));
            EXPECT_FALSE(q.exec("SELECT count(*) FROM base_user"));  // nothing was written into it
            // Qt wants no query or database object still using a connection when it is removed, so
            // both are reset first. The name "kept" is then free for the next refused case.
            q = QSqlQuery();
            kept.close();
            kept = QSqlDatabase();
            QSqlDatabase::removeDatabase("kept");
        }
    }
}

TEST_F(SchemaTest, VersionAtCurrentNeverRecreatesTheBuiltInAccount) {
    { auto db = openDb(); }
    // With the stored version already current, opening must not seed again, so an admin account
    // that was deleted stays deleted.
    sql("DELETE FROM base_user");
    auto db = openDb();
    EXPECT_EQ(sql("SELECT count(*) FROM base_user"), "0");
}

TEST_F(SchemaTest, OldVersionFileGetsMissingTablesAndWritesRecordsWithoutDirName) {
    // Builds a 0.0.1 file with just two tables, whose record table has no dir_name column.
    sql("CREATE TABLE base_brxsetting (name VARCHAR(64) PRIMARY KEY NOT NULL,value VARCHAR(256) NOT NULL);"
        "INSERT INTO base_brxsetting VALUES('dbVersion','0.0.1');"
        "CREATE TABLE `base_brxrecord` (`id` INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,`capture_time` DATETIME NOT "
        "NULL,`alarm_level` TINYINT(1) NOT NULL,`roi_count` INTEGER NOT NULL,`envs` VARCHAR(320) NOT NULL,`status` "
        "INTEGER NOT NULL,`preset_id` INTEGER NOT NULL,`device_id` INTEGER NOT NULL,`ir_filename` VARCHAR(256) NOT "
        "NULL,`video_filename` VARCHAR(256) NOT NULL,`vis_filename` VARCHAR(256) NOT NULL);");
    auto db = openDb();
    EXPECT_EQ(db->version(), QStringLiteral("0.0.1"));
    // The two tables already there plus six added on opening make 8, while the version stays
    // 0.0.1.
    EXPECT_EQ(sql("SELECT count(*) FROM sqlite_master WHERE type='table' AND name LIKE 'base_%'"), "8");
    DbRecord r;
    r.capture_time = "2020-05-01 08:30:00.250";
    r.dir_name = "ignored";
    r.ir_filename = "a.jpg";
    // SQLite rejects an insert that names an unknown column, so success shows dir_name was left
    // out for this file.
    EXPECT_GT(db->insertRecord(&r), 0);
    EXPECT_EQ(sql("SELECT ir_filename FROM base_brxrecord"), "a.jpg");
}

// A creation statement that fails rolls the whole creation back: no version, no account, file refused.
TEST_F(SchemaTest, FailedCreationIsRolledBackAndRefused) {
    // Tables and indexes share one set of names in SQLite, so an index called base_brxroi makes
    // creating the table of that name fail.
    sql("CREATE TABLE x(a); CREATE INDEX base_brxroi ON x(a);");
    DBImpl db(path, QStringLiteral("test"));
    EXPECT_FALSE(db.open());
    EXPECT_TRUE(log.contains("Fail to create roi table - "));
    // The type filter is needed because the planted index also matches base_%.
    EXPECT_EQ(sql("SELECT count(*) FROM sqlite_master WHERE name LIKE 'base_%' AND type='table'"), "0");
}

TEST_F(SchemaTest, UnopenableFileFails) {
    // SQLite can create a missing file but not its missing folders, so this open fails.
    DBImpl db(dir.filePath("missing/folder/data.db"), QStringLiteral("test"));
    EXPECT_FALSE(db.open());
    EXPECT_TRUE(log.contains("Fail to open database."));
    // Both a null device and a real one on an unopened database give -1 rather than a crash.
    EXPECT_EQ(db.insertDevice(nullptr), -1);
    DbDevice d;
    EXPECT_EQ(db.insertDevice(&d), -1);
    EXPECT_TRUE(log.contains("Fail to insert device - "));
}

TEST_F(SchemaTest, SettingsInsertAndQuery) {
    auto db = openDb();
    EXPECT_GT(db->insertSetting("colour", "blue"), 0);
    EXPECT_EQ(db->insertSetting("colour", "red"), -1);  // name is the key
    EXPECT_EQ(db->querySetting("colour"), QStringLiteral("blue"));
    // A null and an empty QString compare equal, so this result alone does not tell a missing
    // setting from an empty one.
    EXPECT_EQ(db->querySetting("absent"), QString());
    // Dropping the table makes the query itself fail. The caller gets the same empty string as for
    // an absent name, and only the log shows the difference.
    sql("DROP TABLE base_brxsetting");
    EXPECT_EQ(db->querySetting("colour"), QString());
    EXPECT_TRUE(log.contains("Fail to query setting - "));
}

TEST(VersionCompare, ComparesPartsAsNumbers) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {{"0.0.2", "0.0.2", 0},  {"0.0.10", "0.0.2", 1}, {"0.0.1", "0.0.2", -1},
                          {"0.1", "0.0.9", 1},    {"0.0.2.0", "0.0.2", 0}, {"1.0", "0.9.9", 1},
                          {"0.0.2a", "0.0.2", 1}, {"", "0.0.2", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(DbSchema::compareVersions(QLatin1String(c.a), QLatin1String(c.b)), c.expected) << c.a << " " << c.b;
}

}  // namespace

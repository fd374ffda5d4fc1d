// Records per second of the record loop (one record plus 4 temperature rows in one transaction) on a file
// database in WAL mode, single-threaded and with 4 threads contending for the manager, with and without
// commits flushed to the disk; the channel's road (16 records per commit); and the counter panel's count of
// today (target region, levels 1, 2 and 0) over a year of rows (1 million records).
#include "database_manager.h"
#include "db_log.h"
#include "db_settings.h"
#include "db_time.h"
#include "dbimpl.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <mutex>

namespace {

const char* kRegions[] = {"T", "R1", "R2", "R3"};

struct Store {
    QTemporaryDir dir;
    std::shared_ptr<DatabaseManager> manager;
    int device = -1, preset = -1;

    const char* connection;

    Store(const char* file, const char* connectionName, bool durable = true) : connection(connectionName) {
        DbSettings s;
        s.passwordIterations = 1000;
        s.durableCommits = durable;
        DbSettings::set(s);
        open(file);
    }
    void open(const char* file) {
        manager = std::make_shared<DatabaseManager>(std::make_shared<DBImpl>(dir.filePath(file), connection));
        manager->registerDevice("SN-BENCH", "bench", device, preset);
        std::list<DbRoi> rois;
        for (const char* n : kRegions) {
            DbRoi r;
            r.name = n;
            r.shape = 1;
            rois.push_back(r);
        }
        manager->saveRois(device, preset, rois);
    }
};

// Commits flushed to the disk at every commit (synchronous FULL, what the program runs) or not (NORMAL, the
// earlier setting), so one run gives both rates and their ratio on the same disk.
Store& recordStore(bool durable) {
    static Store full("records-full.db", "bench-records-full", true);
    static Store normal("records-normal.db", "bench-records-normal", false);
    return durable ? full : normal;
}

std::list<RecordRegion> benchRegions() {
    std::list<RecordRegion> regions;
    for (const char* n : kRegions) {
        RecordRegion r;
        r.name = n;
        r.temperature = 36500;
        regions.push_back(r);
    }
    return regions;
}

// One record per transaction. Arg: 1 durable commits, 0 not.
void BM_RecordLoop(benchmark::State& state) {
    Store& store = recordStore(state.range(0) != 0);
    const std::list<RecordRegion> regions = benchRegions();
    const QStringList files = {"01-a.jpg", "01-a_vis.jpg"};
    int failures = 0;
    for (auto _ : state)
        if (!store.manager->addRecord(store.device, store.preset, regions, {}, 0, "bench", files, -1, true, true))
            ++failures;
    if (failures) state.SkipWithError("a record failed");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordLoop)->Arg(0)->Arg(1)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RecordLoop)->Arg(0)->Arg(1)->Threads(4)->UseRealTime()->MinTime(2.0);

// The thermal channel's road: the records due at one frame in one transaction (range(1) records). Items are
// records.
void BM_RecordBatch(benchmark::State& state) {
    Store& store = recordStore(state.range(0) != 0);
    const std::list<RecordRegion> regions = benchRegions();
    const QStringList files = {"01-a.jpg", "01-a_vis.jpg"};
    const int perCommit = int(state.range(1));
    int failures = 0;
    for (auto _ : state) {
        std::lock_guard<std::mutex> lock(store.manager->mutex);
        bool ok = store.manager->beginTransaction();
        for (int i = 0; i < perCommit && ok; ++i)
            ok = store.manager->addRecord(store.device, store.preset, regions, {}, 0, "bench", files, -1, false, false);
        if (!ok || !store.manager->commit()) ++failures;
    }
    if (failures) state.SkipWithError("a batch failed");
    state.SetItemsProcessed(state.iterations() * perCommit);
}
BENCHMARK(BM_RecordBatch)->Args({0, 16})->Args({1, 16})->Threads(4)->UseRealTime()->MinTime(2.0);

// A year of rows, made in one statement inside one transaction: 1,000,000 records 31.5 s apart ending now,
// each with its target-region temperature row, levels 0, 1 and 2 mixed.
Store& yearStore() {
    static Store* store = [] {
        auto* s = new Store("year.db", "bench-year");
        const QString path = s->dir.filePath("year.db");
        s->manager.reset();  // write the rows with a plain connection, then reopen through the manager
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench-fill");
            db.setDatabaseName(path);
            db.open();
            QSqlQuery q(db);
            q.exec("SELECT id FROM base_brxroi WHERE name='T'");
            q.next();
            const int roi = q.value(0).toInt();
            db.transaction();
            q.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<999999) "
                   "INSERT INTO base_brxrecord(capture_time,alarm_level,roi_count,envs,status,preset_id,device_id,"
                   "dir_name,ir_filename,video_filename,vis_filename) "
                   "SELECT strftime('%Y-%m-%d %H:%M:%f','now',printf('-%d seconds', i*63/2)),i%3,1,'',0," +
                   QString::number(s->preset) + "," + QString::number(s->device) + ",'bench','a.jpg','','' FROM n");
            q.exec(QStringLiteral("INSERT INTO base_brxtemperature(capture_time,is_sibling_alarm,target_temp,max_temp,"
                                  "max_fixed_temp,min_temp,min_fixed_temp,ave_temp,ave_fixed_temp,alarm_level,status,"
                                  "roi_id,record_id,preset_id,device_id) SELECT capture_time,alarm_level>0,36500,"
                                  "36500,36500,0,0,0,0,alarm_level,0,%1,id,preset_id,device_id FROM base_brxrecord")
                       .arg(roi));
            q.exec(QStringLiteral("UPDATE base_brxroi SET ref_count=1000000 WHERE id=%1").arg(roi));
            db.commit();
            q = QSqlQuery();
            db.close();
        }
        QSqlDatabase::removeDatabase("bench-fill");
        s->open("year.db");
        return s;
    }();
    return *store;
}

void BM_CountOfToday(benchmark::State& state) {
    Store& store = yearStore();
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    const QString from = DbTime::localToUtcText(today + " 00:00:00");
    const QString to = DbTime::localToUtcText(today + " 23:59:59");
    int detected = 0, alarms = 0;
    for (auto _ : state) {
        std::lock_guard<std::mutex> lock(store.manager->mutex);
        const int roi = store.manager->targetRoiId(store.device, store.preset);
        alarms = store.manager->countTemperatures(roi, 1, from, to) + store.manager->countTemperatures(roi, 2, from, to);
        detected = store.manager->countTemperatures(roi, 0, from, to) + alarms;
        benchmark::DoNotOptimize(detected);
    }
    state.counters["detected_today"] = detected;
    state.counters["alarms_today"] = alarms;
}
BENCHMARK(BM_CountOfToday)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

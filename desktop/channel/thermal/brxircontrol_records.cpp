// What the thermal channel does with measured regions: a snapshot of every tracked face (crops, temperature,
// level and the frame's radiometric data), the overlay for the paired visible view, the gallery photos, and the
// database records of ended faces with their snapshot files. Runs under the SDK frame lock and the region
// manager's mutex; the records are stored by the record writer's thread, which alone calls the database.
#include "brxircontrol.h"

#include "AppSettings.h"
#include "AutoThreshold.h"
#include "DeviceRegistry.h"
#include "MySignal.h"
#include "Util.h"
#include "cbrxdevice.h"
#include "database_manager.h"
#include "db_wait.h"
#include "FileHelpers.h"
#include "records/recordcommit.h"
#include "records/recordfiles.h"
#include "records/recordwriter.h"
#include "channel/irchannelview.h"
#include "records/mdthelper.h"
#include "RoiRows.h"
#include "zidevu/Logger.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>

namespace {

constexpr int kRecordSide = 240;

// A face region's target: the result's entry whose id is the region's name read as a decimal number.
const DetectedTarget* targetOf(const Roi::Shape& region, const ObjectInfo& result)
{
    bool ok = false;
    const qlonglong id = QString::fromStdString(region.name()).toLongLong(&ok, 10);
    if (!ok)
        return nullptr;
    for (const DetectedTarget& t : result.targets)
        if (t.id == id)
            return &t;
    return nullptr;
}

bool takesPart(const Roi::Shape& region)
{
    return region.kind() != Roi::kMaskPolygon && region.isLive();
}

QImage scaledForRecord(const QImage& crop)
{
    return crop.scaled(kRecordSide, kRecordSide, BrxIrControl::cropAspectMode(crop), Qt::SmoothTransformation);
}

} // namespace

Qt::AspectRatioMode BrxIrControl::cropAspectMode(const QImage& crop)
{
    if (crop.height() <= 0)
        return Qt::KeepAspectRatio;
    const double r = double(crop.width()) / double(crop.height());
    return r > 0.5 && r < 2.0 ? Qt::IgnoreAspectRatio : Qt::KeepAspectRatio;
}

void BrxIrControl::onRegionsMeasured(const RegionList& regions, const RegionList& records)
{
    const ObjectInfo result = m_displayStyle != 0 ? m_visInfo : m_irInfo;
    chooseSnapshots(regions, result);
    fillSnapshots(regions, result);
    publishOverlay(regions, result);
    for (const Roi::ShapePtr& r : regions)
        r->snapshot.update = false;
    m_recordHold.add(records, Util::nowMs());
    const RecordHold::DueList due = m_recordHold.takeDue();
    m_heldFaces = int(m_recordHold.size());
    saveRecords(due);
}

void BrxIrControl::chooseSnapshots(const RegionList& regions, const ObjectInfo& result)
{
    const bool visible = result.space == 1;
    for (const Roi::ShapePtr& r : regions) {
        const DetectedTarget* t = takesPart(*r) ? targetOf(*r, result) : nullptr;
        if (!t)
            continue;
        Roi::Snapshot& snap = r->snapshot;
        const QImage& stored = visible ? snap.visibleCrop : snap.thermalCrop;
        if (stored.isNull()) {
            snap.update = true;
            continue;
        }
        const int widest = visible ? kRecordSide : m_sensorHeight * 4 / 5;
        bool better = t->picture.width() > stored.width() && t->picture.width() <= widest;
        if (visible)
            better = better && (t->quality == -1 || t->quality >= snap.targetValue || t->quality >= 80);
        const int level = r->alarmRecord().level;
        if (level > snap.captureLevel || (level == snap.captureLevel && better))
            snap.update = true;
    }
}

void BrxIrControl::fillSnapshots(const RegionList& regions, const ObjectInfo& result)
{
    const bool visible = result.space == 1;
    int32_t ddtLength = -1;
    for (const Roi::ShapePtr& r : regions) {
        if (r->kind() == Roi::kMaskPolygon || !r->snapshot.update)
            continue;
        const DetectedTarget* t = targetOf(*r, result);
        if (!t)
            continue;
        if (ddtLength < 0)
            ddtLength = m_ddtBuffer.empty()
                            ? 0
                            : std::min(m_device->saveDDT2Buffer(m_ddtBuffer.data(), int32_t(m_ddtBuffer.size())),
                                       int32_t(m_ddtBuffer.size()));
        Roi::Snapshot& snap = r->snapshot;
        if (visible) {
            const QRect b = r->bounds();
            std::lock_guard<std::mutex> lock(m_pictureMutex);
            if (m_picture && m_sensorWidth > 0 && m_sensorHeight > 0) {
                const int pw = m_picture->width(), ph = m_picture->height();
                const QRect onPicture(pw * b.left() / m_sensorWidth,
                                      ph * (m_sensorHeight - b.bottom() - 1) / m_sensorHeight,
                                      pw * (b.right() - b.left() + 1) / m_sensorWidth,
                                      ph * (b.bottom() - b.top() + 1) / m_sensorHeight);
                Util::cropAround(*m_picture, onPicture, snap.thermalCrop);
            }
            snap.visibleCrop = t->picture;
        } else {
            snap.thermalCrop = t->picture;
        }
        snap.targetValue = t->quality;
        snap.referenceValue = m_device->referenceValue();
        snap.captureMax = r->alarmRecord().alarmValue;
        snap.captureLevel = r->alarmRecord().level;
        // The region's buffer grows with the image: sized from the data, never from a fixed capacity.
        if (ddtLength > 0)
            r->storeSnapshot(m_ddtBuffer.data(), ddtLength);
        else
            r->setSnapshotLength(0);
    }
}

void BrxIrControl::publishOverlay(const RegionList& regions, const ObjectInfo& result)
{
    ObjectInfo overlay;
    overlay.space = result.space;
    overlay.width = result.width;
    overlay.height = result.height;
    const bool innerBody = AppSettings::instance().temperatureMode == 1;
    const bool visible = result.space == 1;
    for (const Roi::ShapePtr& r : regions) {
        const DetectedTarget* t = takesPart(*r) ? targetOf(*r, result) : nullptr;
        if (!t || m_sensorWidth <= 0)
            continue;
        DetectedTarget o;
        o.id = t->id;
        o.box = t->box;
        const int maxTemp = r->displayRecord().fixedMax;
        o.temperature = innerBody ? m_device->estimateUnderArmTemp(maxTemp) : maxTemp;
        o.alarm = r->alarmRecord().level > 0 ? 1 : 0;
        // The gallery page shows every face whose snapshot changed, whether or not the camera maps its
        // points onto a visible picture: a camera without a visible one (no registration) has faces too. An
        // alarming face leaves the page at once; its alarm-list entry comes with its record (saveRecords),
        // since a track that splits off for a moment alarms too but never becomes a record.
        if (r->snapshot.update) {
            if (o.alarm != 0) {
                emit mySignal->signalDeletePhotoInGallery(gallerySerial(), t->id);
            } else {
                const int tracked = r->alarmRecord().alarmValue;
                emitGalleryPhoto(t->id, visible ? r->snapshot.visibleCrop : r->snapshot.thermalCrop,
                                 innerBody ? m_device->estimateUnderArmTemp(tracked) : tracked, false);
            }
        }
        // The overlay needs the hottest point on the visible picture.
        const int pos = r->displayRecord().maxPos;
        int vx = 0, vy = 0;
        if (!m_device->convertIrCorr2VisCorr(pos % m_sensorWidth, pos / m_sensorWidth, t->distance, &vx, &vy))
            continue;
        o.hotX = vx;
        o.hotY = result.height - vy - 1;
        overlay.targets.push_back(o);
        ++overlay.count;
    }
    if (m_view)
        m_view->updateVisRegions(overlay);
}

QString BrxIrControl::gallerySerial() const
{
    // Tiles are told apart by (serial number, track id), and track ids repeat across cameras: the serial is
    // the one the camera reported at login (the one its records and counter notices carry), not the
    // configuration's, which may be empty or shared.
    const auto cfg = frameConfig();
    return !m_serialText.isEmpty() ? m_serialText : cfg ? cfg->irSerialNum : QString();
}

void BrxIrControl::emitGalleryPhoto(int64_t id, const QImage& picture, int temperature, bool alarm)
{
    postGalleryPhoto(gallerySerial(), id, picture, temperature, alarm);
}

void BrxIrControl::postGalleryPhoto(const QString& sn, int64_t id, const QImage& picture, int temperature,
                                    bool alarm)
{
    // Month-day and hour:minute: what a tile has room for.
    const QString date = Util::currentDateText(false, false);
    const QString time = Util::currentTimeText(false, false);
    // Told from the GUI thread's event loop, never from inside the caller: a channel stopped while the
    // window is torn down records its held faces then, when the galleries are no longer whole.
    QMetaObject::invokeMethod(
        mySignal,
        [=] {
            if (alarm) {
                emit mySignal->signalDeletePhotoInGallery(sn, id);
                emit mySignal->signalAddOrUpdatePhotoInAlarmGallery(sn, id, picture, temperature, 1, date, time);
            } else {
                emit mySignal->signalAddOrUpdatePhotoInGallery(sn, id, picture, temperature, 0, date, time);
            }
        },
        Qt::QueuedConnection);
}

void BrxIrControl::adoptRows(const std::shared_ptr<DeviceRows>& rows)
{
    int deviceId = -1, presetId = -1;
    if (rows != m_rows || !rows->get(deviceId, presetId))
        return;  // an earlier login's
    if (ThermalRegions* regions = m_view ? m_view->regions() : nullptr)
        regions->bindRegisteredRows(m_device, deviceId, presetId);
    if (isSelectedDevice())
        emit mySignal->signalNotifyCurrentSelDbId(deviceId, presetId);
}

namespace {

// What a record needs once it leaves the channel: the crops and the frame's radiometric data are copies,
// so nothing of the channel or its regions is used on the writer's thread.
struct RecordPicture {
    QImage thermalCrop;
    QImage visibleCrop;
    QByteArray ddt;
    qlonglong trackId = 0;
    bool isTrack = false;
};

// The file is on the disk with all of its bytes.
bool whole(const QString& folder, const QString& name, const QByteArray& bytes)
{
    return !bytes.isEmpty() && !name.isEmpty() && QFileInfo(Util::joinPath({folder, name})).size() == bytes.size();
}

} // namespace

struct BrxIrControl::RecordJob {
    RecordBatch batch;   // the files' bytes are made on the writer's thread
    QString storageDir;  // absolute; the month folder is made there, and the rows name it
    std::vector<RecordPicture> pictures;
    QString group, name, serial, dbName, gallerySerial;
    std::shared_ptr<DeviceRows> rows;  // the login's; registered here when still unknown
    QPointer<BrxIrControl> channel;    // told the rows registered here, on the GUI thread
    bool refused = false;              // the database was busy at an earlier try

    // What the pictures hold in memory while the job waits, and what it holds besides (about).
    size_t pictureBytes() const
    {
        size_t n = 0;
        for (const RecordPicture& p : pictures)
            n += size_t(p.thermalCrop.sizeInBytes()) + size_t(p.visibleCrop.sizeInBytes()) + size_t(p.ddt.size());
        return n;
    }
    size_t rowBytes() const { return sizeof(*this) + batch.records.size() * (sizeof(PendingRecord) + 512); }
    // The queue is full: the records are stored without their pictures.
    void dropPictures()
    {
        for (RecordPicture& p : pictures) {
            p.thermalCrop = QImage();
            p.visibleCrop = QImage();
            p.ddt = QByteArray();
        }
        for (PendingRecord& r : batch.records) {
            r.thermalBytes = QByteArray();
            r.visibleBytes = QByteArray();
        }
    }
};

void BrxIrControl::saveRecords(const RecordHold::DueList& due)
{
    const auto cfg = frameConfig();
    if (due.empty() || !cfg || !m_device)
        return;
    const QString channelText = QStringLiteral("-%1").arg(m_device->channel(), 2, 10, QLatin1Char('0'));
    const QString storage = QDir(m_storageDir).absolutePath();
    // One batch per sighting: faces last seen in the same result share their time and transaction.
    for (size_t first = 0; first < due.size();) {
        const int64_t recordTime = due[first].lastSeenMs;
        auto job = std::make_shared<RecordJob>();
        RecordBatch& batch = job->batch;
        batch.envs = QString::fromUtf8(Util::fixParaToJson(&cfg->fixPara));
        batch.captureMs = recordTime;
        job->storageDir = storage;
        job->group = cfg->group;
        job->name = cfg->name;
        job->serial = m_serialText;
        job->dbName = m_dbName;
        job->gallerySerial = gallerySerial();
        job->rows = m_rows;
        job->channel = m_self;
        // The files are numbered by the writer: the first number free in the month folder.
        const QString prefix = QStringLiteral("01-") + Util::compactTimeText(recordTime, false, true);
        for (; first < due.size() && due[first].lastSeenMs == recordTime; ++first) {
            const Roi::ShapePtr& r = due[first].region;
            const Roi::Snapshot& snap = r->snapshot;
            m_autoThreshold->update(snap.captureMax);

            PendingRecord pending;
            pending.region.name = QStringLiteral("T");  // stored under the target region
            pending.region.kind = r->kind();
            pending.region.temperature = snap.captureMax;
            pending.region.alarmLevel = snap.captureLevel;
            pending.region.ambientTemperature = snap.referenceValue;
            pending.alarmLevel = snap.captureLevel;
            pending.namePrefix = prefix;
            pending.nameSuffix = channelText;
            batch.records.push_back(std::move(pending));

            RecordPicture picture;
            picture.thermalCrop = snap.thermalCrop;
            picture.visibleCrop = snap.visibleCrop;
            if (r->snapshotData() && r->snapshotLength() > 0)
                picture.ddt = QByteArray(reinterpret_cast<const char*>(r->snapshotData()), r->snapshotLength());
            picture.trackId = QString::fromStdString(r->name()).toLongLong(&picture.isTrack, 10);
            job->pictures.push_back(std::move(picture));
        }
        // Each record's tile, with the temperature the record holds: the alarm list has one entry per alarm
        // record, and a passer's page tile ends with the reading stored for it. Shown now, not once stored:
        // the person at the desk sees who alarmed while the records wait for a busy or silent disk (whether
        // they are stored is told apart).
        const auto db = DatabaseManager::instance();
        for (size_t i = 0; i < batch.records.size(); ++i) {
            const RecordPicture& p = job->pictures[i];
            if (p.isTrack)
                postGalleryPhoto(job->gallerySerial, p.trackId, !p.visibleCrop.isNull() ? p.visibleCrop : p.thermalCrop,
                                 db->storedTemperature(batch.records[i].region), batch.records[i].alarmLevel > 0);
        }
        RecordWriter::Job writerJob;
        writerJob.run = [job] { return storeRecords(*job); };
        writerJob.dropPictures = [job] { job->dropPictures(); };
        writerJob.pictureBytes = job->pictureBytes();
        writerJob.rowBytes = job->rowBytes();
        writerJob.records = int(batch.records.size());
        RecordWriter::instance().post(std::move(writerJob));
    }
}

RecordWriter::Outcome BrxIrControl::storeRecords(RecordJob& job)
{
    const RecordWriter::Outcome outcome = tryStoreRecords(job);
    job.refused = outcome == RecordWriter::Outcome::Again;
    return outcome;
}

RecordWriter::Outcome BrxIrControl::tryStoreRecords(RecordJob& job)
{
    using Outcome = RecordWriter::Outcome;
    RecordBatch& batch = job.batch;
    DatabaseManager& db = *DatabaseManager::instance();
    const DbWait::BusyLimit limit(job.refused ? DbWait::kRetryBusyMs : 0);
    if (!RecordCommit::databaseReachable(db))
        return Outcome::NotStored;
    // While the lock stays, the files are not written and removed again at every try.
    if (job.refused && RecordCommit::writeLockHeldElsewhere(db))
        return Outcome::Again;
    batch.deviceFolder = job.storageDir;
    for (size_t i = 0; i < batch.records.size(); ++i) {
        const RecordPicture& p = job.pictures[i];
        PendingRecord& pending = batch.records[i];
        // Made once: a job tried again for a busy database keeps them.
        if (!p.thermalCrop.isNull() && pending.thermalBytes.isEmpty())
            pending.thermalBytes = recordFileBytes(scaledForRecord(p.thermalCrop),
                                                   reinterpret_cast<const uint8_t*>(p.ddt.constData()),
                                                   int(p.ddt.size()));
        if (!p.visibleCrop.isNull() && pending.visibleBytes.isEmpty())
            pending.visibleBytes = Util::jpegBytes(scaledForRecord(p.visibleCrop));
    }
    // Rows the login could not register are registered here, once per login, and handed back to the
    // channel; a failure here fails the commit, which tells the user that records are not stored.
    DeviceRows& rows = *job.rows;
    if (!rows.get(batch.deviceId, batch.presetId) && !job.serial.isEmpty()) {
        if (db.registerDevice(job.serial, job.dbName, batch.deviceId, batch.presetId)) {
            rows.set(batch.deviceId, batch.presetId);
            QMetaObject::invokeMethod(
                mySignal, [channel = job.channel, rows = job.rows] {
                    if (channel)
                        channel->adoptRows(rows);
                },
                Qt::QueuedConnection);
        } else if (db.lastFailureBusy()) {
            return Outcome::Again;
        }
    }
    if (batch.deviceId > 0 && batch.presetId > 0 && !rows.targetStored) {
        if (db.saveRoi(batch.deviceId, batch.presetId, QStringLiteral("T"), RoiRows::targetRow(0, 0)))
            rows.targetStored = true;
        else if (db.lastFailureBusy())
            return Outcome::Again;
    }
    std::vector<QStringList> names;
    bool busy = false;
    if (!RecordCommit::commit(db, batch, &names, &busy))
        return busy ? Outcome::Again : Outcome::NotStored;
    // A record names only the files written: one that lost a picture the disk refused is told so.
    bool written = true;
    for (size_t i = 0; i < batch.records.size(); ++i) {
        const PendingRecord& r = batch.records[i];
        if ((!job.pictures[i].thermalCrop.isNull() && !whole(batch.monthDir, names[i][0], r.thermalBytes)) ||
            (!job.pictures[i].visibleCrop.isNull() && !whole(batch.monthDir, names[i][1], r.visibleBytes)))
            written = false;
    }
    RecordFiles::note(job.storageDir, written, batch.monthDir);
    // Told once the records are stored, and only then: the counters count what the database holds.
    for (const PendingRecord& r : batch.records)
        emit mySignal->signalNotifyDetectedObject(job.group, job.name, job.serial, r.alarmLevel);
    return Outcome::Stored;
}

void BrxIrControl::setFileSavedHook(FileSavedHook hook) { FileHelpers::setWrittenHook(std::move(hook)); }

QByteArray BrxIrControl::recordFileBytes(const QImage& image, const uint8_t* ddt, int ddtLength)
{
    const QByteArray jpeg = Util::jpegBytes(image);
    if (jpeg.isEmpty())
        zidevu::logWarn("Fail to generate infrared image.");
    MDTHelper mdt;
    if (!jpeg.isEmpty())
        mdt.setLeadingBlock(reinterpret_cast<const uint8_t*>(jpeg.constData()), int32_t(jpeg.size()), false);
    if (ddt && ddtLength > 0)
        mdt.setDdt(ddt, ddtLength, false);
    std::vector<uint8_t> bytes;
    if (!mdt.serialise(bytes)) {
        zidevu::logError("Fail to save mdt.");
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

bool BrxIrControl::saveRecordFile(const QString& path, const QImage& image, const uint8_t* ddt, int ddtLength)
{
    const QByteArray bytes = recordFileBytes(image, ddt, ddtLength);
    QString error;
    if (bytes.isEmpty() || !FileHelpers::writeWhole(path, bytes, &error)) {
        zidevu::logError("Fail to save mdt. %s: %s", path.toUtf8().constData(), error.toUtf8().constData());
        return false;
    }
    FileHelpers::reportWritten(path);
    return true;
}

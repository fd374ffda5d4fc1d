#include "RoiManager.h"

#include "AddEditRoi.h"
#include "DeviceRegistry.h"
#include "MySignal.h"
#include "RoiRows.h"
#include "Util.h"
#include "database_manager.h"

#include <QApplication>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using Roi::ShapePtr;

namespace {
constexpr int64_t kDueIntervalMs = 1500;
constexpr int kMessageMs = 1500;
constexpr int kFaceKind = Roi::kRectangle;
// A first range narrower than this cannot be read or told apart from the second; one is proposed this wide
// (milli-degrees).
constexpr int kReadableRange = 500;
constexpr int kProposedFirstRange = 1000;

ShapePtr findByName(const RoiManager::RegionList& list, const std::string& name)
{
    for (const ShapePtr& s : list)
        if (s->name() == name) return s;
    return nullptr;
}

// Boxes of near-equal size: the smaller's sides at least 4/5 of the larger's. A second person right behind
// the first is further from the camera, and so smaller.
bool nearSize(const QRect& a, const QRect& b)
{
    auto near = [](int x, int y) { return 5 * int64_t(std::min(x, y)) >= 4 * int64_t(std::max(x, y)); };
    return !a.isEmpty() && !b.isEmpty() && near(a.width(), b.width()) && near(a.height(), b.height());
}

// Two boxes of one face: near-equal in size, the centres at most half a box apart on each axis. Two people at
// one distance from the camera cannot stand that close.
bool sameFace(const QRect& a, const QRect& b)
{
    // Doubled centres against the larger side.
    auto close = [](int a0, int a1, int b0, int b1, int side) { return std::abs((a0 + a1) - (b0 + b1)) <= side; };
    return nearSize(a, b) &&
           close(a.left(), a.right(), b.left(), b.right(), std::max(a.width(), b.width())) &&
           close(a.top(), a.bottom(), b.top(), b.bottom(), std::max(a.height(), b.height()));
}

// A rectangle named by a track id follows a face; every other region is the operator's (or received).
bool isFaceRegion(const Roi::Shape& s)
{
    if (s.kind() != kFaceKind) return false;
    bool isTrack = false;
    QString::fromStdString(s.name()).toLongLong(&isTrack);
    return isTrack;
}

// A face's two alarm ranges: (low, split] and (split, high], split at the surface reading whose inner-body
// estimate is 37.3 degrees.
void applyFaceRanges(RoiAlarmSettings& a, int low, int high, const std::shared_ptr<RoiDevice>& dev)
{
    const int forehead = dev ? dev->foreheadForUnderArmTemp(37300) : low;
    const int split = std::max(low, forehead);
    a.low[0] = low;
    a.high[0] = split;
    a.low[1] = split;
    a.high[1] = high;
}

float defaultEmissivity()
{
    const CameraConfigPtr last = DeviceRegistry::instance().last();
    return last && isUsableEmissivity(last->fixPara.emissivity) ? last->fixPara.emissivity : 1.0f;
}
} // namespace

RoiManager::RoiManager(QObject* parent)
    : QObject(parent), m_runDialog([](AddEditRoi& d) { return d.exec() == QDialog::Accepted; })
{
}

RoiManager::~RoiManager() = default;

void RoiManager::setDatabase(std::shared_ptr<DatabaseManager> db) { m_db = std::move(db); }

void RoiManager::setDialogRunner(DialogRunner runner) { m_runDialog = std::move(runner); }

DatabaseManager& RoiManager::db()
{
    if (!m_db) m_db = DatabaseManager::instance();
    return *m_db;
}

void RoiManager::setDevice(const std::shared_ptr<RoiDevice>& device, int deviceId, int presetId)
{
    m_device = device;
    m_deviceId = deviceId;
    m_presetId = presetId;
}

ShapePtr RoiManager::makeShape(int kind) const { return Roi::createShape(kind, m_device.lock()); }

std::string RoiManager::generatedName(const Roi::Shape& shape) const
{
    const std::string prefix = shape.namePrefix();
    for (int n = 1;; ++n) {
        const std::string name = prefix + std::to_string(n);
        if (!findByName(m_regions, name)) return name;
    }
}

namespace {
thread_local std::vector<RoiManager::RowWrite>* t_deferredRows = nullptr;
}  // namespace

RoiManager::DeferredRows::DeferredRows(std::vector<RowWrite>& writes) : m_previous(t_deferredRows)
{
    t_deferredRows = &writes;
}

RoiManager::DeferredRows::~DeferredRows() { t_deferredRows = m_previous; }

bool RoiManager::saveRegion(const QString& storedName, const ShapePtr& shape)
{
    if (!t_deferredRows) return RoiRows::saveRoi(db(), m_deviceId, m_presetId, storedName, shape);
    if (!shape) return false;
    t_deferredRows->push_back([deviceId = m_deviceId, presetId = m_presetId, storedName,
                               row = RoiRows::toRow(*shape)](DatabaseManager& db) {
        db.saveRoiLocked(deviceId, presetId, storedName, row);
    });
    return true;
}

void RoiManager::removeRow(const std::string& name)
{
    if (!t_deferredRows) {
        db().removeRoi(m_deviceId, m_presetId, QString::fromStdString(name));
        return;
    }
    t_deferredRows->push_back(
        [deviceId = m_deviceId, presetId = m_presetId, name = QString::fromStdString(name)](DatabaseManager& db) {
            db.removeRoiLocked(deviceId, presetId, name);
        });
}

bool RoiManager::regionParametersDiffer(const Roi::Shape& region, const std::string& name,
                                        const RoiAlarmSettings& s)
{
    const RoiAlarmSettings& r = region.alarmSettings();
    if (region.name() != name || std::fabs(r.emissivity - s.emissivity) > 0.009f || r.alarmType != s.alarmType ||
        r.rangeCount != s.rangeCount)
        return true;
    for (int i = 0; i < std::min(r.rangeCount, 2); ++i)
        if (r.low[i] != s.low[i] || r.high[i] != s.high[i]) return true;
    return false;
}

bool RoiManager::askRegionParameters(Lock& lock, const ShapePtr& region, int& sampleRate, bool showDialog)
{
    if (!region || region->isCompleted()) return false;
    if (!showDialog) {
        if (region->name().empty()) region->setName(generatedName(*region));
        return true;
    }
    std::vector<std::string> taken;
    for (const ShapePtr& s : m_regions)
        if (s->isCompleted()) taken.push_back(s->name());
    if (region->name().empty()) region->setName(generatedName(*region));
    // The maximum point measures the whole picture: it has no points of its own to bound it.
    const QRect bounds = region->kind() == Roi::kMaxPoint && region->points().isEmpty()
                             ? QRect(0, 0, region->sensorWidth(), region->sensorHeight())
                             : region->bounds();
    AddEditRoi dialog(taken, region->name(), region->alarmSettings(), bounds, sampleRate);
    dialog.setAlarmFieldsShown(region->kind() != Roi::kMaskPolygon);

    lock.unlock();
    const bool accepted = m_runDialog(dialog);
    lock.lock();
    if (!accepted) return false;

    if (regionParametersDiffer(*region, dialog.name(), dialog.settings())) removeRow(region->name());
    region->setName(dialog.name());
    region->setAlarmSettings(dialog.settings());
    sampleRate = dialog.sampleRate();
    return true;
}

// ---- drawing ----

bool RoiManager::beginShape(int kind, int x, int y, const QRect& display, bool displayCoords)
{
    Lock lock(m_mutex);
    if (static_cast<int>(m_regions.size()) >= kMaxRegions) return false;
    m_current = makeShape(kind);
    if (!m_current) return false;
    m_current->setColor(Qt::green);
    m_current->alarmSettings().emissivity = defaultEmissivity();
    // The second copy is the rubber band; a point kind refuses it, so its one point follows the pointer.
    for (int i = 0; i < 2; ++i) {
        if (displayCoords)
            m_current->addDisplayPoint(x, y, display);
        else
            m_current->addPoint(x, y);
    }
    return true;
}

bool RoiManager::moveRubberBand(int x, int y, const QRect& display, bool displayCoords)
{
    if (!m_current || m_current->isCompleted()) return false;
    if (displayCoords)
        m_current->moveLastDisplayPoint(x, y, display);
    else
        m_current->moveLastPoint(x, y);
    return true;
}

void RoiManager::movePointOfCurrent(int x, int y, const QRect& display, bool displayCoords)
{
    Lock lock(m_mutex);
    moveRubberBand(x, y, display, displayCoords);
}

void RoiManager::addPointToCurrent(int x, int y, const QRect& display, bool displayCoords)
{
    Lock lock(m_mutex);
    if (!m_current || m_current->isCompleted()) return;
    if (displayCoords)
        m_current->addDisplayPoint(x, y, display);
    else
        m_current->addPoint(x, y);
}

void RoiManager::finishCurrent()
{
    Lock lock(m_mutex);
    if (m_current && !m_current->isCompleted()) m_current->removeLastPoint();
}

int RoiManager::faceRoom(int width, int height)
{
    return std::max(8, std::min(width, height) / 10);
}

bool RoiManager::leavesRoomForFace(const ShapePtr& mask) const
{
    const int w = mask->sensorWidth(), h = mask->sensorHeight();
    if (w <= 0 || h <= 0) return true;
    std::vector<uint8_t> masked(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    auto mark = [&](const Roi::Shape& s) {
        const int* idx = nullptr;
        const int n = s.maskPixelIndexes(&idx);
        for (int i = 0; i < n; ++i)
            if (idx[i] >= 0 && static_cast<size_t>(idx[i]) < masked.size()) masked[static_cast<size_t>(idx[i])] = 1;
    };
    for (const ShapePtr& s : m_regions)
        if (s->kind() == Roi::kMaskPolygon) mark(*s);
    mark(*mask);
    // The side of the largest unmasked square ending at each pixel, one row at a time.
    const int room = faceRoom(w, h);
    std::vector<int> above(static_cast<size_t>(w), 0), row(static_cast<size_t>(w), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(x);
            if (masked[static_cast<size_t>(y) * static_cast<size_t>(w) + i]) {
                row[i] = 0;
                continue;
            }
            row[i] = x == 0 ? 1 : 1 + std::min({row[i - 1], above[i], above[i - 1]});
            if (row[i] >= room) return true;
        }
        above.swap(row);
    }
    return false;
}

void RoiManager::closeCurrentAt(int x, int y, const QRect& display, bool displayCoords)
{
    Lock lock(m_mutex);
    if (!moveRubberBand(x, y, display, displayCoords)) return;
    const QVector<QPoint>& p = m_current->points();
    while (p.size() >= 2 && p[p.size() - 1] == p[p.size() - 2]) m_current->removeLastPoint();
}

void RoiManager::dropCurrent()
{
    Lock lock(m_mutex);
    m_current.reset();
}

bool RoiManager::commitCurrent(int& sampleRate, bool showDialog, RegionCallback callback)
{
    Lock lock(m_mutex);
    const ShapePtr shape = m_current;
    if (!shape || shape->isCompleted()) return false;
    // Only this commit may empty `current`, and only while it still holds this shape.
    auto discard = [&] {
        if (m_current == shape) m_current.reset();
    };
    if (!shape->isValid()) {
        discard();
        return false;
    }
    if (shape->kind() != Roi::kMaskPolygon && !askRegionParameters(lock, shape, sampleRate, showDialog)) {
        discard();
        return false;
    }
    if (shape->name().empty()) shape->setName(generatedName(*shape));
    shape->setCompleted(true);
    // Completing a mask built its pixel list.
    if (shape->kind() == Roi::kMaskPolygon && !leavesRoomForFace(shape)) {
        discard();
        const QString text = tr("The mask is not stored: with it the masks of %1 leave no room for a face (a free "
                                "square of %2 pixels), and the camera would screen no one.")
                                 .arg(m_cameraName)
                                 .arg(faceRoom(shape->sensorWidth(), shape->sensorHeight()));
        // Told once the view has let go of the frame lock, so that frames go on meanwhile.
        QTimer::singleShot(0, qApp, [text] {
            Util::messageBox(Util::kUntilClosed, tr("Add roi"), text, QMessageBox::Warning, QMessageBox::Ok);
        });
        return false;
    }
    if (!saveRegion(QString::fromStdString(shape->name()), shape)) {
        discard();
        return false;
    }
    if (callback) callback(shape);
    m_regions.push_back(shape);
    discard();
    return true;
}

void RoiManager::commitCurrentAs(const QString& name, const RoiAlarmSettings& settings, RegionCallback callback)
{
    Lock lock(m_mutex);
    if (!m_current || m_current->isCompleted()) return;
    const ShapePtr shape = m_current;
    if (!shape->isValid()) {
        m_current.reset();
        return;
    }
    shape->setName(name.isEmpty() ? generatedName(*shape) : name.toStdString());
    shape->setAlarmSettings(settings);
    shape->setCompleted(true);

    const ShapePtr existing = findByName(m_regions, shape->name());
    const bool same = existing && !regionParametersDiffer(*existing, shape->name(), shape->alarmSettings());
    if (!same) {
        if (existing) {
            removeRow(existing->name());
            m_regions.remove(existing);
        }
        if (!saveRegion(QString::fromStdString(shape->name()), shape)) {
            m_current.reset();
            return;
        }
    }
    if (callback) callback(shape);
    if (existing) m_regions.remove(existing);
    m_regions.push_back(shape);
    m_committedNames << QString::fromStdString(shape->name());
    m_current.reset();
}

void RoiManager::pruneRegions()
{
    Lock lock(m_mutex);
    for (auto it = m_regions.begin(); it != m_regions.end();) {
        if (m_committedNames.contains(QString::fromStdString((*it)->name()))) {
            ++it;
            continue;
        }
        removeRow((*it)->name());
        it = m_regions.erase(it);
    }
    m_committedNames.clear();
}

bool RoiManager::addMaxMinRoi(int kind, int& sampleRate, bool showDialog, RegionCallback callback,
                              const AlarmBand* proposed)
{
    if (kind != Roi::kMinPoint && kind != Roi::kMaxPoint) return false;
    Lock lock(m_mutex);
    if (static_cast<int>(m_regions.size()) >= kMaxRegions) return false;
    for (const ShapePtr& s : m_regions) {
        if (s->kind() == kind) {
            lock.unlock();
            Util::messageBox(kMessageMs, tr("Add roi"), tr("Max point has already existed."), QMessageBox::Warning,
                             QMessageBox::Ok);
            return false;
        }
    }
    const ShapePtr shape = makeShape(kind);
    if (!shape) return false;
    shape->setName("Max");
    shape->setColor(Qt::green);
    shape->alarmSettings().emissivity = defaultEmissivity();
    // The hottest point alarms as a face would, unless the operator sets other ranges. Where a face's first
    // range is too narrow to read (empty when the band starts above the forehead value of 37.3), it is
    // proposed a degree wide, so that the dialog and the table show two ranges one can read and tell apart.
    if (proposed) {
        RoiAlarmSettings& a = shape->alarmSettings();
        applyFaceRanges(a, proposed->low, proposed->high, m_device.lock());
        if (a.high[0] - a.low[0] < kReadableRange) {
            // A band too narrow for that is split in the middle, so that the dialog takes both ranges.
            int split = std::min(a.low[0] + kProposedFirstRange, proposed->high - kReadableRange);
            if (split <= a.low[0]) split = a.low[0] + (proposed->high - a.low[0]) / 2;
            if (split > a.low[0]) a.high[0] = a.low[1] = split;
        }
    }
    if (!shape->isValid() || !askRegionParameters(lock, shape, sampleRate, showDialog)) return false;
    shape->setCompleted(true);
    if (!saveRegion(QString::fromStdString(shape->name()), shape)) return false;
    m_regions.push_back(shape);
    if (callback) callback(shape);
    return true;
}

bool RoiManager::editRoi(const QString& name, int& sampleRate, RegionCallback callback)
{
    Lock lock(m_mutex);
    const ShapePtr region = findByName(m_regions, name.toStdString());
    if (!region) return false;
    region->setCompleted(false);
    const bool accepted = askRegionParameters(lock, region, sampleRate, true);
    region->setCompleted(true);
    if (!accepted || !saveRegion(QString::fromStdString(region->name()), region)) return false;
    if (callback) callback(region);
    return true;
}

void RoiManager::removeRoi(const QString& name)
{
    Lock lock(m_mutex);
    const std::string n = name.toStdString();
    removeRow(n);
    m_regions.remove_if([&](const ShapePtr& s) { return s->name() == n; });
}

void RoiManager::removeAll()
{
    Lock lock(m_mutex);
    for (const ShapePtr& s : m_regions) removeRow(s->name());
    m_regions.clear();
    // Its question said every region goes: one half drawn would be stored by the next click.
    m_current.reset();
}

void RoiManager::clear()
{
    Lock lock(m_mutex);
    m_regions.clear();
}

// ---- selection and painting ----

bool RoiManager::hitTest(const QPoint& p, const QRect& display, int* kind)
{
    Lock lock(m_mutex);
    for (const ShapePtr& s : m_regions) {
        if (s->contains(p, display)) {
            if (kind) *kind = s->kind();
            return true;
        }
    }
    return false;
}

QString RoiManager::selectAt(const QPoint& p, const QRect& display)
{
    Lock lock(m_mutex);
    ShapePtr best;
    int64_t bestArea = 0;
    for (const ShapePtr& s : m_regions) {
        s->setSelected(false);
        const QRect b = s->displayRect(display);
        const int64_t area = std::llabs(static_cast<int64_t>(b.bottom() - b.top() + 1) * (b.right() - b.left() + 1));
        if (s->contains(p, display) && (!best || area < bestArea)) {
            best = s;
            bestArea = area;
        }
    }
    if (!best) return QString();
    best->setSelected(true);
    return QString::fromStdString(best->name());
}

void RoiManager::setSelected(const QString& name, bool selected)
{
    Lock lock(m_mutex);
    if (const ShapePtr s = findByName(m_regions, name.toStdString())) s->setSelected(selected);
}

void RoiManager::clearSelection()
{
    Lock lock(m_mutex);
    for (const ShapePtr& s : m_regions) s->setSelected(false);
}

void RoiManager::setColor(const QColor& c)
{
    Lock lock(m_mutex);
    for (const ShapePtr& s : m_regions) s->applyAlarmColor(c);
}

void RoiManager::paint(QPainter& painter, const QRect& display, bool showName, bool useAlarmRecord)
{
    Lock lock(m_mutex);
    paintUnlocked(painter, display, showName, useAlarmRecord);
}

void RoiManager::paintUnlocked(QPainter& painter, const QRect& display, bool showName, bool useAlarmRecord)
{
    // Labels are placed after every figure is drawn, so that neighbours' labels keep apart.
    std::vector<Roi::ShapeLabel> labels;
    for (const ShapePtr& s : m_regions) s->draw(painter, display, useAlarmRecord, showName, &labels);
    if (m_current) m_current->draw(painter, display, useAlarmRecord, showName, &labels);
    Roi::drawLabels(painter, display, labels);
}

// ---- per frame ----

void RoiManager::setAlarmEndMs(int64_t ms)
{
    Lock lock(m_mutex);
    m_alarmEndMs = ms;
}

bool RoiManager::silencedAlarm(const Roi::Shape& region, int mutes, int64_t now)
{
    const QRect box = region.bounds();
    const bool face = isFaceRegion(region);
    auto it = m_alarms.find(region.name());
    // A region alarming again within m_alarmEndMs goes on with the same alarm: a face's reading that dips for
    // a frame, or its region made anew when its track is found again, is still the same person's alarm. A
    // track seen at once at another size was handed to someone else (the next person, found where the lost
    // face was): theirs is a new alarm. Its place the tracker has judged; the person may have walked on.
    const bool ended = it == m_alarms.end() || now - it->second.lastMs > m_alarmEndMs;
    if (ended || (face && region.isLive() && !nearSize(box, it->second.box))) {
        Alarm begun{mutes, now, now, box, face};
        // So is a face found under a second track where an alarming face is seen, or was seen just before
        // (the tracker follows one person twice, as at the edge of the picture, or hands them to a new track).
        // Whoever steps later where an alarming face was is someone else.
        if (face)
            for (const auto& [name, other] : m_alarms)
                if (other.face && now - other.seenMs <= kHandOverMs && sameFace(box, other.box))
                    begun.mutes = std::min(begun.mutes, other.mutes);
        it = m_alarms.insert_or_assign(region.name(), begun).first;
    }
    it->second.lastMs = now;
    // A face counting down after its track was lost is not seen: its last reading only stands in for it.
    if (region.isLive()) {
        it->second.seenMs = now;
        it->second.box = box;
    }
    return it->second.mutes < mutes;
}

RoiManager::Sounding RoiManager::measureAll(bool sampled, MeasureCallback callback, int mutes)
{
    Lock lock(m_mutex);
    bool alarm = false, due = false;
    int level = 0;
    Sounding sounding;
    const int64_t now = Roi::nowMs();
    for (const ShapePtr& s : m_regions) {
        if (!s->isCompleted()) continue;
        s->measureAndEvaluate();
        if (sampled) {
            s->measure(s->displayRecord(), false);
            s->track(s->displayRecord());
        }
        const int l = s->alarmRecord().level;
        const bool silenced = l > 0 && silencedAlarm(*s, mutes, now);
        alarm = alarm || l > 0;
        level = std::max(level, l);
        if (l > 0 && !silenced) {
            sounding.sounds = true;
            sounding.level = std::max(sounding.level, l);
        }
        if (s->alarmRecord().rose && !silenced && now - m_lastDue > kDueIntervalMs) {
            m_lastDue = now;
            due = true;
        }
    }
    for (auto it = m_alarms.begin(); it != m_alarms.end();)
        it = now - it->second.lastMs > m_alarmEndMs ? m_alarms.erase(it) : std::next(it);
    if (callback) {
        callback(alarm, due, level, m_regions, m_records);
        m_records.clear();
    }
    return sounding;
}

void RoiManager::pictureLost(const QString& group, const QString& name, MeasureCallback callback)
{
    Lock lock(m_mutex);
    const CameraConfigPtr cfg = DeviceRegistry::instance().find(group, name);
    RegionList kept, ended;
    for (const ShapePtr& s : m_regions) {
        if (!isFaceRegion(*s)) {
            // Its last reading is not a reading of now: it alarms again, and rises, once it is measured again.
            RoiMeasurement& a = s->alarmRecord();
            a.level = a.previousLevel = 0;
            a.rose = false;
            kept.push_back(s);
        } else if (cfg && s->age() > cfg->minDuration) {
            ended.push_back(s);
        }
    }
    m_regions.swap(kept);
    m_records.splice(m_records.end(), ended);
    m_alarms.clear();  // what alarms once the picture is back is a new alarm
    if (callback) {
        callback(false, false, 0, m_regions, m_records);
        m_records.clear();
    }
}

int RoiManager::maskPixelIndexes(const int** out)
{
    if (!out) return 0;
    Lock lock(m_mutex);
    size_t total = 0;
    for (const ShapePtr& s : m_regions)
        if (s->kind() == Roi::kMaskPolygon) total += static_cast<size_t>(s->maskPixelIndexes(nullptr));
    if (total < 1) return 0;
    if (m_maskIndexes.size() < total) m_maskIndexes.assign(total, 0);
    size_t at = 0;
    for (const ShapePtr& s : m_regions) {
        if (s->kind() != Roi::kMaskPolygon) continue;
        const int* idx = nullptr;
        const int n = s->maskPixelIndexes(&idx);
        std::copy(idx, idx + n, m_maskIndexes.begin() + static_cast<std::ptrdiff_t>(at));
        at += static_cast<size_t>(n);
    }
    *out = m_maskIndexes.data();
    return static_cast<int>(total);
}

void RoiManager::loadMasks(ListCallback callback)
{
    Lock lock(m_mutex);
    // Every region the operator stored comes back, the rows that did load before a failing one too; the
    // target rectangle "T" is a record of the login, never a region.
    RegionList loaded;
    const bool ok = RoiRows::loadRois(db(), m_device, m_deviceId, m_presetId, loaded);
    for (const ShapePtr& s : loaded)
        if (s->name() != RoiRows::kTargetName && static_cast<int>(m_regions.size()) < kMaxRegions) m_regions.push_back(s);
    if (ok && callback) callback(m_regions);
}

void RoiManager::ensureTargetRegion(int low, int high, bool removeFirst)
{
    Lock lock(m_mutex);
    if (removeFirst) removeRow(RoiRows::kTargetName);
    storeTargetRegion(low, high);
}

void RoiManager::storeTargetRegion(int low, int high)
{
    // Only a camera that can measure has a target region.
    if (!makeShape(Roi::kRectangle)) return;
    db().saveRois(m_deviceId, m_presetId, {RoiRows::targetRow(low, high)});
}

void RoiManager::publishMaskRegions()
{
    Lock lock(m_mutex);
    // The faces come and go with the tracker; every other region stays until removed and is listed.
    for (const ShapePtr& s : m_regions)
        if (!isFaceRegion(*s)) addToTable(*s);
}

std::array<int, 4> RoiManager::tableRanges(const Roi::Shape& region)
{
    std::array<int, 4> r;
    r.fill(MySignal::kNoAlarmRange);
    if (region.kind() == Roi::kMaskPolygon) return r;
    const RoiAlarmSettings& a = region.alarmSettings();
    for (int i = 0; i < std::min(a.rangeCount, 2); ++i) {
        r[size_t(2 * i)] = a.low[i];
        r[size_t(2 * i + 1)] = a.high[i];
    }
    return r;
}

void RoiManager::addToTable(const Roi::Shape& region)
{
    const std::array<int, 4> r = tableRanges(region);
    emit mySignal->signalAddROIToTable(QString::fromStdString(region.name()), region.alarmSettings().emissivity, r[0],
                                       r[1], r[2], r[3]);
}

void RoiManager::updateInTable(const Roi::Shape& region)
{
    const std::array<int, 4> r = tableRanges(region);
    emit mySignal->signalUpdateROIToTable(QString::fromStdString(region.name()), region.alarmSettings().emissivity,
                                          r[0], r[1], r[2], r[3]);
}

void RoiManager::syncTargetRegions(int kind, int low, int high, float emissivity, const ObjectInfo& info,
                                   const QString& group, const QString& name)
{
    if (kind != kFaceKind) return;
    const std::shared_ptr<RoiDevice> dev = m_device.lock();

    // The faces follow the result; every other region (masks, what the operator drew or added, the maximum
    // point) stays as it is until it is removed.
    RegionList kept, faces, ended;
    for (const ShapePtr& s : m_regions) (isFaceRegion(*s) ? faces : kept).push_back(s);

    // Without a configuration there is no target range and no minimum duration: nothing is admitted or recorded.
    const CameraConfigPtr cfg = DeviceRegistry::instance().find(group, name);
    const int hf = info.height;
    auto applyBand = [&](Roi::Shape& s) {
        RoiAlarmSettings& a = s.alarmSettings();
        if (isUsableEmissivity(emissivity)) a.emissivity = emissivity;
        applyFaceRanges(a, low, high, dev);
    };
    auto setBox = [&](Roi::Shape& s, const QRect& box) {
        s.clearPoints();
        s.addPoint(box.left(), hf - box.bottom() - 1);
        s.addPoint(box.right(), hf - box.top() - 1);
        s.setFaceBox(QRect(box.left(), hf - box.bottom() - 1, box.width(), box.height()));
    };
    const int64_t now = Roi::nowMs();

    for (const ShapePtr& s : faces) {
        const qlonglong id = QString::fromStdString(s->name()).toLongLong();
        const auto target = std::find_if(info.targets.begin(), info.targets.end(),
                                          [&](const DetectedTarget& t) { return t.id == id; });
        if (target != info.targets.end()) {
            setBox(*s, target->box);
            applyBand(*s);
            s->setCountdown(s->initialCountdown() - (target->excluded ? 1 : 0));
            s->setAge(static_cast<int32_t>(now - s->creationTime()));
            kept.push_back(s);
            continue;
        }
        s->setCountdown(s->countdown() - 1);
        if (s->countdown() > 0)
            kept.push_back(s);
        else if (cfg && s->age() > cfg->minDuration)
            ended.push_back(s);
    }

    if (cfg) {
        for (const DetectedTarget& t : info.targets) {
            if (static_cast<int>(kept.size()) >= kMaxRegions) break;
            const std::string trackName = std::to_string(t.id);
            if (findByName(kept, trackName)) continue;
            const ShapePtr s = makeShape(Roi::kRectangle);
            if (!s) continue;
            if (t.excluded) s->setCountdown(s->initialCountdown() - 1);
            setBox(*s, t.box);
            if (!s->isValid() || s->isCompleted()) continue;
            s->setColor(Qt::green);
            applyBand(*s);
            s->setName(trackName);
            s->setCompleted(true);
            const int first = s->alarmRecord().fixedMax;
            if (first >= cfg->targetTempRange[0] && first <= cfg->targetTempRange[1]) kept.push_back(s);
        }
    }

    m_regions.swap(kept);
    // Records not yet handed to the channel stay; the ended faces join them.
    m_records.splice(m_records.end(), ended);
}

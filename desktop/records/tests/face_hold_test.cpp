// The hold of ended faces on the real road: the face detector over the facade's tracker, the region manager
// over a camera that measures the scene's temperatures, and the hold, stepped as the thermal channel steps
// them for every detection result, on camsim's people scene (the same frames the camera streams).
#include "DetectorModelFile.h"
#include "DeviceRegistry.h"
#include "FakeRoiDevice.h"
#include "RoiManager.h"
#include "VyraFaceDetector.h"
#include "records/recordhold.h"
#include "screening_scene.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr int kFrameMs = 40;  // camsim-stream --frame-ms 40, as the program's cameras stream

struct Recorded {
    int records = 0;
    int alarmRecords = 0;
};

class FaceHold : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_model = writeDetectorModel("hold_model");
        ASSERT_FALSE(s_model.empty());
    }
    static void TearDownTestSuite() { unlink(s_model.c_str()); }
    void SetUp() override
    {
        DeviceRegistry::instance().reset();
        Roi::setClock([this] { return now; });
    }
    void TearDown() override
    {
        Roi::setClock({});
        DeviceRegistry::instance().reset();
    }

    // Frames [first, last) of the people scene at the given size: the records per track id that leave the hold
    // (at the end everything held leaves, as at a stop).
    std::map<int64_t, Recorded> screen(int width, int height, uint32_t first, uint32_t last)
    {
        CameraConfigPtr cfg = makeCameraConfig();
        cfg->group = QStringLiteral("g");
        cfg->name = QStringLiteral("cam");
        DeviceRegistry::instance().add(cfg->group, cfg->name, cfg);
        const camsim::ScreeningScene scene = camsim::ScreeningScene::people(width, height);
        auto camera = std::make_shared<FakeRoiDevice>(width, height, scene.background, 25);  // countdown 12
        RoiManager manager;
        manager.setDevice(camera, 1, 1);
        VyraFaceDetector detector;
        detector.setDevice(cfg->group, cfg->name);
        DetectorParam p;
        p.maxFaceCount = 22;
        p.maxFaceSize = height * 4 / 5;
        p.modelFlag = 1;
        std::strncpy(p.modelPath, s_model.c_str(), sizeof p.modelPath - 1);
        ObjectInfo result;
        EXPECT_EQ(detector.init(p, [&](int, const ObjectInfo& r) { result = r; }), 0);
        RecordHold hold;
        hold.setHoldResults(RecordHold::kTrackerDropLength + cfg->stableFrameCount);

        std::map<int64_t, Recorded> out;
        std::map<std::string, int> levels;  // the highest alarm level of each track's regions
        auto record = [&](const RecordHold::DueList& due) {
            for (const RecordHold::Due& d : due) {
                Recorded& r = out[std::stoll(d.region->name())];
                ++r.records;
                r.alarmRecords += levels[d.region->name()] > 0;
            }
        };
        for (uint32_t n = first; n < last; ++n, now += kFrameMs) {
            const std::vector<uint16_t> raw = scene.render(n, true);  // top row first, as the detector gets it
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    camera->at(x, height - 1 - y) =
                        int(raw[size_t(y) * size_t(width) + size_t(x)]) * scene.rawScale + scene.rawOffset;
            detector.track(DetectorFrame{raw.data(), width * 2, width, height});
            {
                std::lock_guard<std::mutex> lock(manager.mutex());
                manager.syncTargetRegions(2, cfg->alarmTemp[0], cfg->alarmTemp[1], cfg->fixPara.emissivity, result,
                                          cfg->group, cfg->name);
            }
            hold.onResult(result, now);
            manager.measureAll(false, [&](bool, bool, int, const RoiManager::RegionList& regions,
                                          const RoiManager::RegionList& ended) {
                for (const Roi::ShapePtr& r : regions)
                    levels[r->name()] = std::max(levels[r->name()], r->alarmRecord().level);
                hold.add(ended, now);
                record(hold.takeDue());
            });
        }
        record(hold.takeAll());
        return out;
    }

    static std::string s_model;
    int64_t now = 1700000000000;
};
std::string FaceHold::s_model;

// From the fourth walk on, the larger sensor's feverish passer walks past another passer's body while the
// detector misses him for up to 44 frames (more than his region's countdown and the hold together); the
// tracker keeps his id all the same and the wrapper passes it on again after its stable-frame count. One
// person, one track, one record; at the smaller sensor too.
TEST_F(FaceHold, AFaceTheDetectorMissesWhileItsTrackGoesOnIsRecordedOnce)
{
    struct Case {
        int width, height;
    };
    for (const Case& c : {Case{640, 512}, Case{384, 288}}) {
        const camsim::ScreeningScene scene = camsim::ScreeningScene::people(c.width, c.height);
        const uint32_t walks = 5, first = 3 * scene.period;  // walks 4 to 8
        const std::map<int64_t, Recorded> recorded = screen(c.width, c.height, first, first + walks * scene.period);
        int alarmRecords = 0;
        std::string list;
        for (const auto& r : recorded) {
            alarmRecords += r.second.alarmRecords;
            list += " " + std::to_string(r.first) + ":" + std::to_string(r.second.records) +
                    (r.second.alarmRecords ? "!" : "");
        }
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + ", records per track (! alarm):" + list);
        for (const auto& r : recorded)
            EXPECT_EQ(r.second.records, 1) << "track " << r.first;
        EXPECT_EQ(alarmRecords, int(walks)) << "one feverish passer a walk";
        EXPECT_GE(recorded.size(), size_t(walks) * scene.walkers.size()) << "every passer recorded";
    }
}

} // namespace

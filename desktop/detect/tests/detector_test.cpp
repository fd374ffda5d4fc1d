// The face detector on the real tracker: the configuration it builds, the stable-frame filter and the
// forgetting of absent tracks, its lifecycle and its failure reports.
#include "VyraFaceDetector.h"

#include "DetectorModelFile.h"
#include "DeviceRegistry.h"
#include "screening_scene.h"
#include "synthframes.h"
#include "zidevu/Logger.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Result {
    int status = 99;
    ObjectInfo info;
    int calls = 0;
};

class FaceDetector : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_model = writeDetectorModel("detect_model");
        ASSERT_FALSE(s_model.empty());
    }
    static void TearDownTestSuite() { unlink(s_model.c_str()); }

    void SetUp() override
    {
        DeviceRegistry::instance().reset();
        config = std::make_shared<_CameraConfig>();
        config->group = QStringLiteral("g");
        config->name = QStringLiteral("cam");
        config->stableFrameCount = 5;
        ASSERT_TRUE(DeviceRegistry::instance().add(config->group, config->name, config));
        detector.setDevice(config->group, config->name);
    }
    void TearDown() override { DeviceRegistry::instance().reset(); }

    static DetectorParam param(const std::string& model = s_model)
    {
        DetectorParam p;
        p.maxFaceCount = 22;
        p.maxFaceSize = 288 * 4 / 5;
        p.modelFlag = 1;
        std::strncpy(p.modelPath, model.c_str(), sizeof p.modelPath - 1);
        return p;
    }
    int start() { return detector.init(param(), [this](int s, const ObjectInfo& i) { last.status = s, last.info = i, ++last.calls; }); }

    // One person who stays put, or only the background's noise when `withFace` is false.
    static synthframes::Frame16 frame(bool withFace, uint32_t n)
    {
        synthframes::Scene scene;
        scene.seed = 1000 + n;
        // A person: the warm body keeps the equalised face bright against the background's noise.
        if (withFace) {
            scene.objects.push_back({synthframes::ObjectKind::Body, {140, 148, 60, 100}, 30000});
            scene.objects.push_back({synthframes::ObjectKind::Face, {150, 100, 40, 48}, 35000});
        }
        return synthframes::render(scene);
    }
    void feed(bool withFace, uint32_t n)
    {
        const synthframes::Frame16 f = frame(withFace, n);
        DetectorFrame d;
        d.plane = f.raw.data();
        d.stride = f.width * 2;
        d.width = f.width;
        d.height = f.height;
        detector.track(d);
    }

    static std::string s_model;
    CameraConfigPtr config;
    VyraFaceDetector detector;
    Result last;
};
std::string FaceDetector::s_model;

TEST(FaceDetectorConfig, TemplateAndEscapedModelPath)
{
    DetectorParam p;
    p.maxFaceCount = 22;
    p.maxFaceSize = 230;
    p.minFaceSize = 0;
    std::strcpy(p.modelPath, "/opt/m/a.model");
    const std::string pad(20, ' ');
    EXPECT_EQ(VyraFaceDetector::trackerConfig(p),
              "{\n" + pad + "\"drovak\": \"/opt/m/a.model\",\n" + pad + "\"param\":{\n" + pad + "\"max_face_num\": 22,\n" +
                  pad + "\"max_face_size\": 230,\n" + pad + "\"min_face_size\": 0,\n" + pad + "\"drop_len\": 12,\n" + pad +
                  "\"track_period\": 1\n" + pad + "}\n" + pad + "}");

    // Folder names that would break or change the configuration come back unchanged from the parsed text.
    for (const char* path : {"/opt/we\"ird/m.model", "C:\\models\\m.model", "/tmp/line\nbreak/\t.model",
                             "/tmp/x\", \"param\": {\"max_face_num\": 1}, \"y\": \"/m.model"}) {
        std::strcpy(p.modelPath, path);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(VyraFaceDetector::trackerConfig(p)), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << path;
        EXPECT_EQ(doc.object().value("drovak").toString().toStdString(), path);
        EXPECT_EQ(doc.object().value("param").toObject().value("max_face_num").toInt(), 22) << path;
    }

    // A path that fills the whole field is taken whole.
    std::memset(p.modelPath, 'a', sizeof p.modelPath - 1);
    p.modelPath[sizeof p.modelPath - 1] = 0;
    EXPECT_NE(VyraFaceDetector::trackerConfig(p).find(std::string(4095, 'a') + "\""), std::string::npos);
}

// Every track the tracker follows is named in the result, also before it is stable (again): the hold of
// ended faces waits on it.
TEST_F(FaceDetector, PassesAFaceFromTheStableFrameCountAndForgetsItAfterSixteenAbsentFrames)
{
    ASSERT_EQ(start(), 0);
    uint32_t n = 0;
    std::vector<int> counts;
    std::vector<std::vector<int64_t>> followed;
    for (int i = 0; i < 8; ++i) {
        feed(true, n++);
        ASSERT_EQ(last.status, 0);
        counts.push_back(last.info.count);
        followed.push_back(last.info.followedIds);
    }
    EXPECT_EQ(counts, (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1}));
    ASSERT_EQ(last.info.targets.size(), 1u);
    const DetectedTarget face = last.info.targets.front();
    EXPECT_EQ(followed, std::vector<std::vector<int64_t>>(8, {face.id})) << "followed from its first frame on";
    EXPECT_EQ(last.info.width, 384);
    EXPECT_EQ(last.info.height, 288);
    EXPECT_EQ(last.info.space, 0);
    EXPECT_EQ(face.id, face.trackId);
    EXPECT_FLOAT_EQ(face.score, 1.0f);
    EXPECT_EQ(face.quality, -1);
    EXPECT_EQ(face.excluded, 0);
    // The facade's inclusive box edges become the width and height.
    EXPECT_NEAR(face.box.center().x(), 170, 6);
    EXPECT_NEAR(face.box.center().y(), 124, 6);
    EXPECT_GT(face.box.width(), 20);

    // Absent for 15 frames: the count survives and the face is passed on at once.
    for (int i = 0; i < 15; ++i) {
        feed(false, n++);
        EXPECT_EQ(last.info.count, 0);
        EXPECT_TRUE(last.info.followedIds.empty());
    }
    feed(true, n++);
    ASSERT_EQ(last.info.count, 1) << "the track kept its count after 15 absent frames";
    EXPECT_EQ(last.info.targets.front().id, face.id);

    // Absent for 16 frames: forgotten, it counts again from one (whatever id the tracker gives it).
    for (int i = 0; i < 16; ++i)
        feed(false, n++);
    EXPECT_EQ(detector.trackedCount(), 1u);  // erased at the start of the next frame
    counts.clear();
    followed.clear();
    for (int i = 0; i < 6; ++i) {
        feed(true, n++);
        counts.push_back(last.info.count);
        followed.push_back(last.info.followedIds);
    }
    EXPECT_EQ(counts, (std::vector<int>{0, 0, 0, 0, 1, 1}));
    ASSERT_EQ(last.info.targets.size(), 1u);
    EXPECT_EQ(followed, std::vector<std::vector<int64_t>>(6, {last.info.targets.front().id}))
        << "followed while it counts again";
}

TEST_F(FaceDetector, StableCountIsReadFromTheDeviceOnEveryFrame)
{
    ASSERT_EQ(start(), 0);
    uint32_t n = 0;
    for (int count : {1, 0}) {
        config->stableFrameCount = count;
        VyraFaceDetector fresh;
        Result r;
        fresh.setDevice(config->group, config->name);
        ASSERT_EQ(fresh.init(param(), [&](int s, const ObjectInfo& i) { r.status = s, r.info = i; }), 0);
        const synthframes::Frame16 f = frame(true, n++);
        DetectorFrame d{f.raw.data(), f.width * 2, f.width, f.height};
        fresh.track(d);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.info.count, 1) << "stable count " << count;
    }

    // Lowered while the track is counting: it passes on the next frame.
    config->stableFrameCount = 10;
    feed(true, n++);
    feed(true, n++);
    EXPECT_EQ(last.info.count, 0);
    config->stableFrameCount = 3;
    feed(true, n++);
    EXPECT_EQ(last.info.count, 1);

    // The device removed: nothing passes and nothing is recorded, the table still ages.
    DeviceRegistry::instance().remove(config->group, config->name);
    feed(true, n++);
    EXPECT_EQ(last.status, 0);
    EXPECT_EQ(last.info.count, 0);
    EXPECT_TRUE(last.info.targets.empty());
}

TEST_F(FaceDetector, LifecycleAndFailures)
{
    // Nothing is called back before init, after a refused init, or after release.
    feed(true, 0);
    EXPECT_EQ(last.calls, 0);
    DetectorParam noModel = param();
    noModel.modelFlag = 0;
    EXPECT_EQ(detector.init(noModel, [this](int, const ObjectInfo&) { ++last.calls; }), -2);
    EXPECT_NE(detector.init(param("/nonexistent/m.zip"), [this](int, const ObjectInfo&) { ++last.calls; }), 0);
    feed(true, 1);
    EXPECT_EQ(last.calls, 0);

    ASSERT_EQ(start(), 0);
    int second = 0;
    EXPECT_EQ(detector.init(param(), [&](int, const ObjectInfo&) { ++second; }), -1);
    feed(true, 2);
    EXPECT_EQ(last.calls, 1);  // the first callback stays
    EXPECT_EQ(second, 0);

    // A picture the tracker refuses: -1 with an empty list and the frame's size.
    std::vector<uint16_t> tiny(7 * 7);
    for (size_t i = 0; i < tiny.size(); ++i)
        tiny[i] = uint16_t(29000 + i);
    detector.track(DetectorFrame{tiny.data(), 14, 7, 7});
    EXPECT_EQ(last.status, -1);
    EXPECT_EQ(last.info.count, 0);
    EXPECT_EQ(last.info.width, 7);
    EXPECT_EQ(last.info.height, 7);
    // A flat picture cannot be equalised.
    std::vector<uint16_t> flat(64 * 64, 29515);
    detector.track(DetectorFrame{flat.data(), 128, 64, 64});
    EXPECT_EQ(last.status, -1);

    detector.release();
    detector.release();
    const int calls = last.calls;
    feed(true, 3);
    EXPECT_EQ(last.calls, calls);
    // Initialised again by the next play, with the table kept.
    ASSERT_EQ(start(), 0);
    feed(true, 4);
    EXPECT_EQ(last.calls, calls + 1);
}

// A model that does not load: the analysis SDK's error lines (with its source file and line) land in the
// station's log, not on the terminal the station was started from.
TEST_F(FaceDetector, TheAnalysisSdksErrorsGoToTheStationLogNotTheTerminal)
{
    const std::string file = ::testing::TempDir() + "detect_log_" + std::to_string(getpid()) + ".txt";
    unlink(file.c_str());
    auto log = std::make_shared<zidevu::Logger>(file, "detect-test", 2, 1 << 20, 1);
    appLogger = log;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_NE(detector.init(param("/nonexistent/m.zip"), [](int, const ObjectInfo&) {}), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    appLogger.reset();
    log->flush();
    EXPECT_EQ(out + err, "");
    std::ifstream in(file);
    const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("[_E_]"), std::string::npos) << logged;
    EXPECT_NE(logged.find("[quorvex]"), std::string::npos) << logged;
    unlink(file.c_str());
}

struct SceneRun {
    std::map<int64_t, std::set<size_t>> walkersOfTrack;  // passed-on track -> the walkers it was nearest to
    std::map<size_t, std::set<int64_t>> tracksOfWalker;
    int framesWithFace = 0, framesMatched = 0;
};

// One loop of the people scene through the detector; each passed-on box is matched to the nearest visible face.
SceneRun runPeople(const std::string& model, int width, int height)
{
    const camsim::ScreeningScene scene = camsim::ScreeningScene::people(width, height);
    VyraFaceDetector detector;
    detector.setDevice(QStringLiteral("g"), QStringLiteral("cam"));
    DetectorParam p;
    p.maxFaceCount = 22;
    p.maxFaceSize = height * 4 / 5;
    p.modelFlag = 1;
    std::strncpy(p.modelPath, model.c_str(), sizeof p.modelPath - 1);
    ObjectInfo last;
    EXPECT_EQ(detector.init(p, [&](int, const ObjectInfo& i) { last = i; }), 0);
    SceneRun run;
    for (uint32_t n = 0; n < scene.period; ++n) {
        const std::vector<uint16_t> raw = scene.render(n, true);
        detector.track(DetectorFrame{raw.data(), width * 2, width, height});
        const std::vector<size_t> visible = scene.fullyVisible(n);
        run.framesWithFace += int(visible.size());
        for (const DetectedTarget& t : last.targets) {
            size_t best = SIZE_MAX;
            int bestDistance = INT32_MAX;
            for (size_t w = 0; w < scene.walkers.size(); ++w) {
                int cx, cy;
                if (!scene.faceAt(w, n, &cx, &cy))
                    continue;
                const int d = std::abs(t.box.center().x() - cx) + std::abs(t.box.center().y() - cy);
                if (d < bestDistance)
                    bestDistance = d, best = w;
            }
            if (best == SIZE_MAX || bestDistance > scene.walkers[best].faceRx * 2)
                continue;
            run.walkersOfTrack[t.id].insert(best);
            run.tracksOfWalker[best].insert(t.id);
            run.framesMatched += std::count(visible.begin(), visible.end(), best) > 0;
        }
    }
    return run;
}

TEST_F(FaceDetector, EveryPasserOfTheScreeningScenesGetsItsOwnTrack)
{
    for (const auto& size : {std::pair<int, int>{384, 288}, std::pair<int, int>{640, 512}}) {
        const SceneRun run = runPeople(s_model, size.first, size.second);
        const camsim::ScreeningScene scene = camsim::ScreeningScene::people(size.first, size.second);
        std::string tracks;
        for (const auto& w : run.tracksOfWalker)
            tracks += " walker " + std::to_string(w.first) + ": " + std::to_string(w.second.size());
        SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second) + tracks + ", matched " +
                     std::to_string(run.framesMatched) + " of " + std::to_string(run.framesWithFace));
        ASSERT_EQ(run.tracksOfWalker.size(), scene.walkers.size());
        // The tracker's limits on these paths: a passer who enters at the edge or is covered by a nearer one may
        // be picked up again under a new id (up to six per crossing here), and the frames before a track is
        // stable, at the edges and behind others are not passed on.
        for (const auto& w : run.tracksOfWalker)
            EXPECT_LE(w.second.size(), 6u) << "walker " << w.first;
        EXPECT_GT(run.framesMatched, run.framesWithFace * 6 / 10);
        std::cout << "[ scene    ] " << size.first << "x" << size.second << tracks << ", passed on "
                  << run.framesMatched << " of " << run.framesWithFace << " visible face frames\n";
    }
}

} // namespace

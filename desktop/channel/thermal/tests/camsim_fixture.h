#pragma once
// A simulated camera streaming its standard scene on its own loopback address, for the tests of one case.
#include "ObjectInfo.h"
#include "camsim/camsim.h"
#include "screening_scene.h"
#include "stream_streamer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace camtest {

// A detector's answer finding the first two faces of the standard scene, with track ids firstId and
// firstId + 1, boxed in the picture's bottom-up rows.
inline ObjectInfo standardFaces(int width, int height, int firstId)
{
    const camsim::Scene scene = camsim::Scene::standard(width, height);
    ObjectInfo answer;
    for (int i = 0; i < 2; ++i) {
        const camsim::Ellipse& e = scene.faces[size_t(i)];
        DetectedTarget t;
        t.box = QRect(e.cx - e.rx, height - 1 - e.cy - e.ry, 2 * e.rx, 2 * e.ry);
        t.id = t.trackId = firstId + i;
        answer.targets.push_back(t);
        ++answer.count;
    }
    return answer;
}

struct SimCamera {
    std::unique_ptr<camsim::Camera> camera;
    std::unique_ptr<camsim::Streamer> streamer;
    uint32_t serialNumber = 4242;  // what the camera reports at login

    // Serves on `address`; `stream` also starts the frame stream (sent once the host asks for it).
    bool start(const std::string& address, int width = 384, int height = 288, bool stream = true,
               uint32_t visibleWidth = 0, uint32_t visibleHeight = 0)
    {
        camsim::Config cfg;
        cfg.address = address;
        cfg.fpaWidth = cfg.videoWidth = uint32_t(width);
        cfg.fpaHeight = cfg.videoHeight = uint32_t(height);
        cfg.visibleWidth = visibleWidth;
        cfg.visibleHeight = visibleHeight;
        cfg.serialNumber = serialNumber;
        camera = std::make_unique<camsim::Camera>(cfg);
        std::string error;
        if (!camera->start(&error)) {
            ADD_FAILURE() << error;
            return false;
        }
        if (stream)
            return startStream(camsim::Scene::standard(width, height));
        return true;
    }
    // As start(), and answering the host's calibration question as cameras in the field do: a start of
    // processing after the first asks for it, and one left unanswered holds that play for a second.
    bool startCalibrated(const std::string& address, int width = 384, int height = 288)
    {
        if (!start(address, width, height))
            return false;
        camera->setCalibrationRecord(
            camsim::Scene::standard(width, height).calibrationRecord("camsim linear", 30000, 30000));
        return true;
    }
    // Serves people walking through the picture, one of them feverish, instead of the standard scene.
    bool startPeople(const std::string& address, int width, int height)
    {
        return start(address, width, height, false) &&
               startStream(camsim::ScreeningScene::people(width, height).asScene());
    }
    bool startStream(const camsim::Scene& scene)
    {
        camsim::StreamConfig sc;
        sc.intervalMs = 40;
        streamer = std::make_unique<camsim::Streamer>(*camera, scene, sc);
        return streamer->start();
    }
    ~SimCamera()
    {
        if (streamer)
            streamer->stop();
        streamer.reset();
        camera.reset();
    }
};

// A camera on `address` that answers a link only for the account "operator" / "Gr33n-door" and refuses every
// other password; null (the test failed) when it cannot serve there.
inline std::unique_ptr<camsim::Camera> startRefusingCamera(const std::string& address)
{
    camsim::Config cc;
    cc.address = address;
    cc.linkUser = "operator";
    cc.linkPassword = "Gr33n-door";
    auto camera = std::make_unique<camsim::Camera>(cc);
    std::string error;
    if (!camera->start(&error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    return camera;
}

inline bool eventually(const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace camtest

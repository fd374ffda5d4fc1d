// The thermal channel's camera-parameter reads and writes against camsim through the real SDK on loopback: they
// wait for the camera on the link threads, one after the other and after the link under way, and are answered
// queued on the GUI thread; a request never holds that thread, a camera the channel is trying again is not
// linked once more for it, a withdrawn request leaves its buffer alone, and a channel that goes answers what
// it took as failed.
#include "camsim_fixture.h"
#include "camsim/camsim.h"
#include "channel_fixture.h"
#include "channel_records.h"
#include "MySignal.h"
#include "channel/thermal/linkattempt.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <cstring>
#include <thread>
#include <vector>

using camtest::ChannelTest;
using camtest::RecordingView;
using camtest::SimCamera;
using camtest::pointAt;

namespace {

// Far below the shortest wait for a camera (a link's 1 s), far above what queueing a job costs a busy machine.
constexpr qint64 kQueuedRequestMs = 250;

// One request of the settings page and what came back for it.
struct AskedRecord {
    int kind;
    std::vector<uint8_t> buffer;
};

// The answers seen, in order: (kind, error, buffer).
struct SeenAnswers {
    SeenAnswers()
    {
        c = QObject::connect(mySignal, &MySignal::signalResponseRemotePara,
                             [this](QString, QString, int kind, const void* para, int error) {
                                 seen.push_back({kind, error, para});
                             });
    }
    ~SeenAnswers() { QObject::disconnect(c); }
    struct Answer {
        int kind, error;
        const void* para;
    };
    std::vector<Answer> seen;
    QMetaObject::Connection c;
};

} // namespace

TEST_F(ChannelTest, ParameterRequestsWaitForTheLinkUnderWayOffTheGuiThreadAndAreAnsweredInOrder)
{
    SimCamera sim;
    ASSERT_TRUE(sim.start("127.0.0.151", camtest::kW, camtest::kH, false));
    sim.camera->setFault(camsim::word::kLinkAnswer, camsim::Fault::kHeld);
    RecordingView view;
    pointAt(view, "127.0.0.151");
    BrxIrControl channel(&view, nullptr);
    ASSERT_TRUE(channel.beginLogin());
    ASSERT_TRUE(sim.camera->waitFor(camsim::word::kLinkRequest, 1, 5000));
    // Let go later, within the link's time-out, whatever the channel does: a channel that waited for its
    // camera here would wait that long.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        sim.camera->releaseHeld();
    });

    SeenAnswers answers;
    QSignalSpy accepted(mySignal, &MySignal::signalRemoteParaAccepted);
    std::vector<AskedRecord> asked{{4, std::vector<uint8_t>(392, 0xCC)}, {2, std::vector<uint8_t>(44, 0xCC)},
                             {0, std::vector<uint8_t>(300, 0xCC)}, {1, std::vector<uint8_t>(380, 0xCC)}};
    QElapsedTimer t;
    t.start();
    for (AskedRecord& a : asked)
        emit mySignal->signalRequestRemotePara("g", "cam", a.kind, a.buffer.data(), int(a.buffer.size()));
    const qint64 requestsMs = t.elapsed();
    EXPECT_LT(requestsMs, kQueuedRequestMs);
    EXPECT_TRUE(answers.seen.empty()) << "nothing is answered during the request";
    EXPECT_EQ(accepted.count(), 4);

    ASSERT_TRUE(waitFor([&] { return answers.seen.size() >= 4; }, 10000));
    release.join();
    ASSERT_EQ(answers.seen.size(), 4u);
    for (size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(answers.seen[i].kind, asked[i].kind) << i;
        EXPECT_EQ(answers.seen[i].error, 0) << asked[i].kind;
        EXPECT_EQ(answers.seen[i].para, asked[i].buffer.data()) << asked[i].kind;
    }
    CamInfoEx ex;
    std::memcpy(&ex, asked[0].buffer.data(), sizeof ex);
    EXPECT_EQ(ex.info.fpaWidth, uint32_t(camtest::kW));
    RegContent reg;
    std::memcpy(&reg, asked[2].buffer.data(), sizeof reg);
    EXPECT_EQ(reg.cameraNumber, sim.serialNumber);
    ASSERT_TRUE(channel.isLogin());
    EXPECT_EQ(sim.camera->count(camsim::word::kLinkRequest), 1u) << "linked once, for the cell and the page";

    // A write while the camera holds its answer to a read: queued behind it, answered after it.
    answers.seen.clear();
    sim.camera->setFault(camsim::word::kRegister2, camsim::Fault::kHeld);
    std::vector<uint8_t> reg2(380, 0xCC);
    FixPara fix{};
    ASSERT_TRUE(channel.device()->getFixPara(&fix));
    fix.emissivity = 0.93f;
    t.restart();
    emit mySignal->signalRequestRemotePara("g", "cam", 1, reg2.data(), int(reg2.size()));
    emit mySignal->signalSetRemotePara("g", "cam", 2, &fix, int(sizeof fix));
    EXPECT_LT(t.elapsed(), kQueuedRequestMs);
    ASSERT_TRUE(sim.camera->waitFor(camsim::word::kRegister2, 1, 5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(answers.seen.empty());
    sim.camera->releaseHeld();
    ASSERT_TRUE(waitFor([&] { return answers.seen.size() >= 2; }, 10000));
    EXPECT_EQ(answers.seen[0].kind, 1);
    EXPECT_EQ(answers.seen[1].kind, 2);
    EXPECT_EQ(answers.seen[1].error, 0);
    EXPECT_FLOAT_EQ(view.config->fixPara.emissivity, 0.93f) << "the configuration follows the camera";
    channel.logout();
}

TEST_F(ChannelTest, AWithdrawnRequestLeavesItsBufferAloneAndAGoneChannelAnswersWhatItTookAsFailed)
{
    SimCamera sim;
    ASSERT_TRUE(sim.start("127.0.0.152", camtest::kW, camtest::kH, false));
    RecordingView view;
    pointAt(view, "127.0.0.152");
    SeenAnswers answers;
    std::vector<uint8_t> withdrawn(380, 0xCC), later(72, 0xCC);
    {
        BrxIrControl channel(&view, nullptr);
        ASSERT_TRUE(channel.login());
        sim.camera->setFault(camsim::word::kRegister2, camsim::Fault::kHeld);
        emit mySignal->signalRequestRemotePara("g", "cam", 1, withdrawn.data(), int(withdrawn.size()));
        ASSERT_TRUE(sim.camera->waitFor(camsim::word::kRegister2, 1, 5000));
        emit mySignal->signalRequestRemotePara("g", "cam", 3, later.data(), int(later.size()));
        // The reader no longer wants the first: whatever the camera sends, the buffer is not written.
        emit mySignal->signalWithdrawRemotePara(withdrawn.data());
        sim.camera->releaseHeld();
        ASSERT_TRUE(waitFor([&] { return !answers.seen.empty(); }, 10000));
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].kind, 3);
        EXPECT_EQ(answers.seen[0].error, 0);
        EXPECT_EQ(withdrawn, std::vector<uint8_t>(380, 0xCC));

        // Taken, then the channel goes while the camera holds its answer.
        answers.seen.clear();
        sim.camera->setFault(camsim::word::kRegister2, camsim::Fault::kHeld);
        const size_t before = sim.camera->count(camsim::word::kRegister2);
        emit mySignal->signalRequestRemotePara("g", "cam", 1, withdrawn.data(), int(withdrawn.size()));
        ASSERT_TRUE(sim.camera->waitFor(camsim::word::kRegister2, before + 1, 5000));
    }
    EXPECT_TRUE(answers.seen.empty()) << "not inside the channel's end";
    ASSERT_TRUE(waitFor([&] { return !answers.seen.empty(); }, 5000));
    EXPECT_EQ(answers.seen[0].kind, 1);
    EXPECT_EQ(answers.seen[0].error, -1);
    sim.camera->releaseHeld();
    LinkAttempt::waitForAll();
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(withdrawn, std::vector<uint8_t>(380, 0xCC));
}

// A camera the channel keeps trying to play is answered at once with what the last try found, and is not
// linked once more for the request; a stopped one is linked for it, off the GUI thread.
TEST_F(ChannelTest, ACameraTheChannelIsTryingAgainIsAnsweredAtOnceWithTheReason)
{
    LinkBackoff::setWaits(5000, 5000);
    const std::unique_ptr<camsim::Camera> refusing = camtest::startRefusingCamera("127.0.0.153");
    ASSERT_TRUE(refusing);
    camsim::Camera& camera = *refusing;
    RecordingView view;
    pointAt(view, "127.0.0.153");
    view.config->irUserName = QStringLiteral("operator");
    view.config->irUserPwd = QStringLiteral("wrong-pass");
    {
        BrxIrControl channel(&view, nullptr);
        QSignalSpy tries(&channel, &BrxIrControl::signalLoginFinished);
        ASSERT_TRUE(channel.beginLogin());
        ASSERT_TRUE(channel.playWhenLinked());
        ASSERT_TRUE(waitFor([&] { return tries.count() == 1; }, 10000));
        ASSERT_TRUE(channel.linkKnownToFail());
        const size_t linksBefore = camera.count(camsim::word::kLinkRequest);

        SeenAnswers answers;
        std::vector<std::pair<const void*, int>> reasons;
        const QMetaObject::Connection told = QObject::connect(
            mySignal, &MySignal::signalRemoteParaLinkFailure,
            [&](QString, QString, const void* para, int failure) { reasons.push_back({para, failure}); });
        QSignalSpy accepted(mySignal, &MySignal::signalRemoteParaAccepted);
        std::vector<uint8_t> buf(300, 0xCC);
        FixPara fix{};
        QElapsedTimer t;
        t.start();
        emit mySignal->signalRequestRemotePara("g", "cam", 0, buf.data(), int(buf.size()));
        // During the request: the reason, then the failure.
        ASSERT_EQ(reasons.size(), 1u);
        EXPECT_EQ(reasons[0].first, static_cast<const void*>(buf.data()));
        EXPECT_EQ(reasons[0].second, int(LinkFailure::Refused));
        ASSERT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(answers.seen[0].error, -1);
        // A write: the reason alone.
        emit mySignal->signalSetRemotePara("g", "cam", 2, &fix, int(sizeof fix));
        EXPECT_LT(t.elapsed(), kQueuedRequestMs);
        ASSERT_EQ(reasons.size(), 2u);
        EXPECT_EQ(reasons[1].first, static_cast<const void*>(&fix));
        EXPECT_EQ(answers.seen.size(), 1u);
        EXPECT_EQ(accepted.count(), 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(camera.count(camsim::word::kLinkRequest), linksBefore);
        EXPECT_EQ(buf, std::vector<uint8_t>(300, 0xCC));

        // Stopped: what the last try found no longer stands, the request links the camera once, off the GUI
        // thread, and is answered with the reason that link found.
        channel.stop();
        answers.seen.clear();
        t.restart();
        emit mySignal->signalRequestRemotePara("g", "cam", 0, buf.data(), int(buf.size()));
        EXPECT_LT(t.elapsed(), kQueuedRequestMs);
        EXPECT_EQ(accepted.count(), 1);
        EXPECT_TRUE(answers.seen.empty());
        ASSERT_TRUE(waitFor([&] { return !answers.seen.empty(); }, 10000));
        EXPECT_EQ(answers.seen[0].error, -1);
        ASSERT_EQ(reasons.size(), 3u);
        EXPECT_EQ(reasons[2].second, int(LinkFailure::Refused));
        EXPECT_EQ(camera.count(camsim::word::kLinkRequest), linksBefore + 1);
        QObject::disconnect(told);
    }
    LinkAttempt::waitForAll();
    LinkBackoff::setWaits(0, 0);
}

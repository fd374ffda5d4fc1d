// What a camera says of its face detector after it failed: a model missing at the play that the user puts in
// later is not said to be missing any more (the cell says to play again), and a play whose detector starts
// tells that faces are screened again.
#include "camsim_fixture.h"
#include "channel_fixture.h"
#include "channel_records.h"
#include "scripted_detector.h"

#include "MySignal.h"
#include "channel/thermal/filearrival.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

namespace {

using camtest::ChannelTest;
using camtest::RecordingView;
using camtest::ScriptedDetector;
using camtest::SimCamera;

class DetectorNotice : public ChannelTest {};

TEST_F(DetectorNotice, AModelPutInAfterThePlayIsNoLongerSaidMissingAndTheNextPlayTellsScreeningIsBack)
{
    SimCamera sim;
    RecordingView view;
    ASSERT_TRUE(sim.startCalibrated("127.0.0.226", camtest::kW, camtest::kH));
    camtest::pointAt(view, "127.0.0.226");
    auto detector = std::make_shared<ScriptedDetector>();
    detector->initCodes = {-4, 0};  // no model at the first play; the user puts it in
    BrxIrControl channel(&view, detector);
    QSignalSpy started(mySignal, &MySignal::signalDetectorStarted);
    QSignalSpy changed(&channel, &BrxIrControl::signalDetectorChanged);
    ASSERT_TRUE(channel.login());
    ASSERT_TRUE(channel.play());
    ASSERT_TRUE(waitFor([&] { return channel.detectorFailure().failed(); }, 10000));
    const QString model = QDir::fromNativeSeparators(channel.detectorFailure().modelPath);
    ASSERT_TRUE(channel.detectorFailure().missing) << model.toStdString();
    EXPECT_TRUE(BrxIrControl::detectorFailureText(channel.detectorFailure()).contains(QStringLiteral("missing")));
    EXPECT_EQ(started.count(), 0);

    ASSERT_TRUE(QDir().mkpath(QFileInfo(model).absolutePath()));
    {
        QFile file(model);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("model");
    }
    const int changes = changed.count();
    ASSERT_TRUE(waitFor([&] { return !channel.detectorFailure().missing; }, 3 * FileArrival::kIntervalMs + 5000))
        << "the cell still says the model that is there is missing";
    EXPECT_GT(changed.count(), changes) << "the cell is not told";
    const QString text = BrxIrControl::detectorFailureText(channel.detectorFailure());
    EXPECT_FALSE(text.contains(QStringLiteral("missing"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("play it again"))) << text.toStdString();

    channel.stop();
    ASSERT_TRUE(channel.play());
    ASSERT_TRUE(waitFor([&] { return started.count() == 1; }, 10000)) << "screening back is not told";
    EXPECT_EQ(started.at(0).at(0).toString(), view.config->name);
    EXPECT_FALSE(channel.detectorFailure().failed());
    channel.stop();
    QFile::remove(model);
}

} // namespace

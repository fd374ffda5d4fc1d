// Mute from the live view's tool menu against thermal channels on simulated cameras: the alarms under way at the
// click stay silent for as long as each lasts, also when a face's reading dips for a moment within its alarm;
// a new feverish face, on the same camera or on another one, lights and sounds again.
#include "AlarmOutEventLoop.h"
#include "MenuWidget.h"
#include "channel/thermal/tests/channel_records.h"

#include <QApplication>
#include <QToolButton>

namespace {

using camtest::ChannelTest;

// A detector that follows the standard scene's warmer face as track 7, but every tenth frame puts its box
// beside the face, as a box following a walking person slips off for a frame: the face's reading dips below
// the band for a moment while its alarm goes on. Faces added later are found in every frame.
class SlippingDetector : public camtest::ScriptedDetector {
public:
    int track(const DetectorFrame& f) override
    {
        {
            std::lock_guard<std::mutex> l(m);
            answer = camtest::sceneFace(1, 7);
            if (++frames % 10 == 0)
                answer.targets.front().box.translate(0, 2 * answer.targets.front().box.height());
            for (const DetectedTarget& t : added) {
                answer.targets.push_back(t);
                ++answer.count;
            }
        }
        return ScriptedDetector::track(f);
    }
    void addFace(const ObjectInfo& face)
    {
        std::lock_guard<std::mutex> l(m);
        added.push_back(face.targets.front());
    }

private:
    std::vector<DetectedTarget> added;
    size_t frames = 0;
};

// The dispatcher's light keys stay empty for the whole time.
bool staysDark(int ms)
{
    const auto outputs = AlarmOutEventLoop::instance();
    bool dark = true;
    waitUntil([&] {
        dark = dark && outputs->keys(AlarmOutputLight).isEmpty() && outputs->keys(AlarmOutputSound).isEmpty();
        return !dark;
    }, ms);
    return dark;
}

} // namespace

TEST_F(ChannelTest, AMutedFaceStaysSilentWhileANewFeverishFaceSoundsAgain)
{
    camtest::ManagedCamera first;
    ASSERT_TRUE(first.start("127.0.0.72", QStringLiteral("first")));
    auto slipping = std::make_shared<SlippingDetector>();
    BrxIrControl channel(&first.view, slipping);
    ASSERT_TRUE(channel.login());
    ASSERT_TRUE(channel.play());
    const auto outputs = AlarmOutEventLoop::instance();
    ASSERT_TRUE(waitFor([&] { return !outputs->keys(AlarmOutputLight).isEmpty(); }));

    MenuWidget menu;
    menu.findChild<QToolButton*>(QStringLiteral("btnMuteAlarm"))->click();
    EXPECT_TRUE(staysDark(4000)) << "light " << outputs->keys(AlarmOutputLight).join(',').toStdString() << ", sound "
                                 << outputs->keys(AlarmOutputSound).join(',').toStdString();
    EXPECT_TRUE(channel.isAlarming()) << "muted, the face still shows its alarm";

    // Another camera's new alarm lights and sounds.
    camtest::ManagedCamera second;
    second.sim.serialNumber = 4343;
    ASSERT_TRUE(second.start("127.0.0.73", QStringLiteral("second")));
    auto feverish = std::make_shared<camtest::ScriptedDetector>();
    feverish->answer = camtest::sceneFace(1, 21);
    BrxIrControl other(&second.view, feverish);
    ASSERT_TRUE(other.login());
    ASSERT_TRUE(other.play());
    // The channel posts the light's key and then the sound's, off this thread: both are awaited.
    ASSERT_TRUE(waitFor([&] { return outputs->keys(AlarmOutputLight).contains(QStringLiteral("4343")); }));
    EXPECT_TRUE(waitFor([&] { return !outputs->keys(AlarmOutputSound).isEmpty(); }));
    EXPECT_FALSE(outputs->keys(AlarmOutputLight).contains(QStringLiteral("4242")));
    other.stop();
    ASSERT_TRUE(waitFor([&] { return outputs->keys(AlarmOutputLight).isEmpty(); }, 5000));

    // A new feverish face beside the muted one on the first camera does too.
    EXPECT_TRUE(staysDark(1500));
    slipping->addFace(camtest::sceneFace(0, 9));
    EXPECT_TRUE(waitFor([&] { return outputs->keys(AlarmOutputLight).contains(QStringLiteral("4242")); }));
    EXPECT_TRUE(waitFor([&] { return !outputs->keys(AlarmOutputSound).isEmpty(); }));
    channel.stop();
}

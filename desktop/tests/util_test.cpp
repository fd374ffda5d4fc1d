#include "QtTestEnv.h"
#include "LateClickGuard.h"
#include "Util.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <QJsonObject>

#include <functional>

class UtilTest : public WorkDirTest {};

TEST_F(UtilTest, TemperatureUnits)
{
    EXPECT_EQ(Util::toDisplayTemperature(36500), 36500);
    AppSettings::instance().tempUnit = 1;
    EXPECT_EQ(Util::toDisplayTemperature(36500), 97700);
    EXPECT_EQ(Util::fromDisplayTemperature(97700), 36500);
    EXPECT_EQ(Util::toDisplayTemperature(0), 32000);
}

TEST_F(UtilTest, Ipv4Texts)
{
    const uint32_t ip = 192u | 168u << 8 | 0u << 16 | 1u << 24;
    EXPECT_EQ(Util::ipToString(ip), "192.168.0.1");
    EXPECT_EQ(Util::ipFromString("192.168.0.1"), ip);
    const uint8_t b[4] = {10, 0, 0, 255};
    EXPECT_EQ(Util::ipToString(b), "10.0.0.255");
    const struct { const char* text; uint32_t value; } rows[] = {
        {"192.168.1", 0}, {"1.2.3.4.5", 0}, {"", 0},
        {"256.0.0.1", 0}, {"1.2.3.300", 0}, {"-1.0.0.1", 0}, // refused, never folded into the next byte
        {"1.x.3.4", 1u | 3u << 16 | 4u << 24}, {"255.255.255.255", 0xFFFFFFFFu}};
    for (const auto& r : rows)
        EXPECT_EQ(Util::ipFromString(r.text), r.value) << r.text;
}

TEST_F(UtilTest, HexAndPaths)
{
    EXPECT_EQ(Util::hexToBytes("01 10 zz FF 1ff", ' '), QByteArray("\x01\x10\x00\xff\xff", 5));
    EXPECT_EQ(Util::joinPath({"Storage/Data", "a(1)", "2020.05"}), "Storage/Data/a(1)/2020.05");
    EXPECT_EQ(Util::joinPath({}), "");
    EXPECT_TRUE(QDir::isAbsolutePath(Util::absolutePath("Storage/Data")));
}

TEST_F(UtilTest, IntervalsAreClamped)
{
    EXPECT_EQ(Util::intervalToMs(30, 1), 1800000);
    EXPECT_EQ(Util::intervalToMs(-5, 0), 0);
    EXPECT_EQ(Util::intervalToMs(1000000, 2), 2147483647);
    EXPECT_EQ(Util::intervalToMs(2, 2), 7200000);
    EXPECT_EQ(Util::intervalToMs(250, 9), 250);
}

TEST_F(UtilTest, TimeTexts)
{
    // 2020-05-06 14:03:22.045 UTC
    const int64_t ms = 1588773802045LL;
    EXPECT_EQ(Util::dateTimeText(ms, true, false), "2020-05-06 14:03:22");
    EXPECT_EQ(Util::dateTimeText(ms, true, true), "2020-05-06 14:03:22.045");
    EXPECT_EQ(Util::compactTimeText(ms, true, false), "200506140322");
    EXPECT_EQ(Util::compactTimeText(ms, true, true), "200506140322045");
    EXPECT_EQ(Util::monthText(ms, true), "2020.05");
    EXPECT_EQ(Util::currentCompactTimeText(false, true).size(), 15);
    EXPECT_EQ(Util::utcToLocalText("not a time"), "");
    EXPECT_EQ(Util::localToUtcText(Util::utcToLocalText("2020-05-06 14:03:22")), "2020-05-06 14:03:22");
    EXPECT_EQ(Util::currentDateText(true, true).size(), 10);
    EXPECT_EQ(Util::currentTimeText(true, false).size(), 5);
}

TEST_F(UtilTest, FixParaJsonOfDefaults)
{
    CameraFixPara p;
    const QJsonObject o = QJsonDocument::fromJson(Util::fixParaToJson(&p)).object();
    const struct { const char* key; const char* text; } rows[] = {
        {"objDistance", "20"}, {"emissivty", "1"}, {"airTemp", "20"}, {"releativeHumidity", "0.4"},
        {"visibleDistance", "20"}, {"rainIntensity", "0"}, {"snowIntensity", "0"}, {"extrapara1", "0"},
        {"extrapara2", "0"}, {"taoAtm", "0.997"}, {"taoFilter", "1"}};
    EXPECT_EQ(o.size(), 11);
    for (const auto& r : rows)
        EXPECT_EQ(o.value(r.key).toString(), r.text) << r.key;
    p.objDistance = 150.0f;
    EXPECT_EQ(QJsonDocument::fromJson(Util::fixParaToJson(&p)).object().value("objDistance").toString(), "1.5e+02");
    EXPECT_TRUE(Util::fixParaToJson(nullptr).isEmpty());
    EXPECT_FALSE(Util::fixParaToJson(&p).contains(' '));
}

TEST_F(UtilTest, FitRect)
{
    EXPECT_EQ(Util::fitRect(640, 480, 1920, 1080), QRect(240, 0, 1440, 1080));
    EXPECT_EQ(Util::fitRect(1920, 1080, 640, 480), QRect(0, 60, 640, 360));
    EXPECT_TRUE(Util::fitRect(0, 480, 100, 100).isEmpty());
}

TEST_F(UtilTest, LoadJsonFileErrors)
{
    QJsonDocument doc;
    QString error;
    EXPECT_FALSE(Util::loadJsonFile("missing.json", doc, error));
    EXPECT_EQ(error, "Fail to load config file.");
    writeConfig("{\"a\": ");
    EXPECT_FALSE(Util::loadJsonFile(AppSettings::configPath(), doc, error));
    EXPECT_TRUE(error.startsWith("Fail to parse config file (")) << error.toStdString();
    writeConfig("{\"a\": 1}");
    EXPECT_TRUE(Util::loadJsonFile(AppSettings::configPath(), doc, error));
    EXPECT_EQ(doc.object().value("a").toInt(), 1);
}

TEST_F(UtilTest, HistoryViewerBesideProgram)
{
    EXPECT_TRUE(Util::historyViewerPath().startsWith(QCoreApplication::applicationDirPath() + "/"));
}

TEST_F(UtilTest, MessageBoxTimesOut)
{
    const int r = Util::messageBox(50, "t", "x", QMessageBox::Information, QMessageBox::Ok);
    EXPECT_NE(r, int(QMessageBox::Ok));
}

namespace {
// Asks, and answers the box with `answer` once it has been shown for `afterMs`: the result, the time-out the box
// told, and how long it was shown.
struct Answered {
    int result = 0;
    QList<int> timeouts;
    qint64 shownMs = 0;
};
Answered answerAfter(int afterMs, QMessageBox::StandardButton answer, const std::function<int()>& ask)
{
    Answered out;
    QElapsedTimer shown;
    QTimer answering;
    QObject::connect(&answering, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                if (!shown.isValid()) {
                    shown.start();
                    out.timeouts << box->property(Util::kClosesAfterMs).toInt();
                }
                if (shown.elapsed() > afterMs)
                    box->button(answer)->click();
            }
    });
    answering.start(20);
    out.result = ask();
    out.shownMs = shown.isValid() ? shown.elapsed() : 0;
    return out;
}
} // namespace

// A question waits for its answer, whatever time-out its caller gave: one that closed itself went before the
// operator's OK (the statistics reset, "Delete all rois"), and nothing was done.
TEST_F(UtilTest, AQuestionWaitsForItsAnswerWhateverItsTimeOut)
{
    const struct {
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton answer;
    } questions[] = {
        {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok},
        {QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes},
        {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel},
    };
    for (const auto& q : questions) {
        SCOPED_TRACE(int(q.answer));
        // Well past the time-out asked for.
        const Answered a = answerAfter(600, q.answer, [&] {
            return Util::messageBox(50, "t", "delete?", QMessageBox::Warning, q.buttons);
        });
        EXPECT_EQ(a.result, int(q.answer));
        EXPECT_GE(a.shownMs, 600);
        EXPECT_EQ(a.timeouts, QList<int>{0});
    }
}

// A box without a time-out stays until it is answered, however long that takes; the box tells its time-out.
TEST_F(UtilTest, MessageBoxWithoutTimeOutStaysUntilAnswered)
{
    // Longer than any box of the program closes itself after.
    const Answered a = answerAfter(2500, QMessageBox::Ok, [] {
        return Util::messageBox(Util::kUntilClosed, "t", "x", QMessageBox::Information, QMessageBox::Ok);
    });
    EXPECT_EQ(a.result, int(QMessageBox::Ok));
    EXPECT_GE(a.shownMs, 2500);
    EXPECT_EQ(a.timeouts, QList<int>{0});
}

// A box that closed itself as the operator reached for its button: the click, or Enter, lands on the window
// beneath it and must not act there. Once the moment is past, the window answers again.
TEST_F(UtilTest, AClickJustAfterABoxClosedItselfDoesNotActBeneath)
{
    // Smaller than the box, which is centred over it: all of it lies beneath the box.
    QWidget window;
    window.resize(120, 90);
    auto* button = new QPushButton("beneath", &window);
    button->resize(100, 30);
    auto* other = new QLineEdit(&window);
    other->setGeometry(0, 50, 100, 30);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    button->setFocus();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    QElapsedTimer sinceClosed;
    Util::messageBox(50, "t", "gone by itself", QMessageBox::Information, QMessageBox::Ok, &window);
    sinceClosed.start();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    button->setFocus();
    // As the window system delivers it: the window would give the focus to what is under the pointer first.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, other->geometry().center());
    EXPECT_EQ(QApplication::focusWidget(), button);
    QTest::mouseClick(button, Qt::LeftButton);
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    QTest::mouseDClick(button, Qt::LeftButton);
    ASSERT_LT(sinceClosed.elapsed(), LateClickGuard::kWindowMs) << "too slow a machine to tell";
    EXPECT_EQ(clicks, 0);
    // Typing a name is no answer to a box and goes through.
    auto* field = new QLineEdit(&window);
    field->show();
    QTest::keyClicks(field, "ab");
    EXPECT_EQ(field->text(), "ab");

    QTest::qWait(LateClickGuard::kWindowMs + 50);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    // A box answered by the operator leaves the window as it was.
    QTimer::singleShot(30, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                box->button(QMessageBox::Ok)->click();
    });
    Util::messageBox(5000, "t", "answered", QMessageBox::Information, QMessageBox::Ok, &window);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
}

// The guard drops what lands where the box was, on the window it covered, and nothing else: a question the
// program asks next takes its answer at once, a window the box did not cover takes its clicks and keys, and so
// does the covered window away from where the box was.
TEST_F(UtilTest, AQuestionOpenedJustAfterABoxClosedItselfTakesItsAnswer)
{
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Util::messageBox(50, "t", "gone by itself", QMessageBox::Information, QMessageBox::Ok, &window);
    QElapsedTimer sinceClosed;
    sinceClosed.start();
    int answered = 0;
    qint64 answeredAfter = -1;
    QTimer::singleShot(100, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);  // the operator's answer
                ++answered;
                answeredAfter = sinceClosed.elapsed();
            }
    });
    QTimer::singleShot(3000, [] {  // unanswered: closed by the test
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                box->done(QMessageBox::Cancel);
    });
    const int r = Util::messageBox(Util::kUntilClosed, "t", "delete all?", QMessageBox::Question,
                                   QMessageBox::Yes | QMessageBox::No, &window);
    ASSERT_EQ(answered, 1);
    ASSERT_LT(answeredAfter, LateClickGuard::kWindowMs) << "too slow a machine to tell";
    EXPECT_EQ(r, int(QMessageBox::Yes)) << "the operator's Yes " << answeredAfter << " ms after the first box was dropped";
}

TEST_F(UtilTest, OnlyWhatLandsWhereTheClosedBoxWasOnTheWindowItCoveredIsDropped)
{
    QWidget window;
    window.resize(600, 400);
    auto* centre = new QPushButton("centre", &window);
    centre->setGeometry(250, 180, 100, 40);
    auto* corner = new QPushButton("corner", &window);
    corner->setGeometry(0, 0, 100, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWidget elsewhere;
    auto* mute = new QPushButton("mute", &elsewhere);
    mute->resize(100, 40);
    elsewhere.setGeometry(window.frameGeometry().right() + 20, 0, 120, 60);
    elsewhere.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere));
    ASSERT_FALSE(elsewhere.frameGeometry().intersects(window.frameGeometry()));
    int centreClicks = 0, cornerClicks = 0, muteClicks = 0;
    QObject::connect(centre, &QPushButton::clicked, [&] { ++centreClicks; });
    QObject::connect(corner, &QPushButton::clicked, [&] { ++cornerClicks; });
    QObject::connect(mute, &QPushButton::clicked, [&] { ++muteClicks; });

    QRect boxArea;
    QTimer::singleShot(20, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                boxArea = box->frameGeometry();
    });
    Util::messageBox(100, "t", "gone by itself", QMessageBox::Information, QMessageBox::Ok, &window);
    QElapsedTimer sinceClosed;
    sinceClosed.start();
    ASSERT_TRUE(boxArea.contains(centre->mapToGlobal(centre->rect().center()))) << "the box lay over the centre";
    ASSERT_FALSE(boxArea.intersects(QRect(corner->mapToGlobal(QPoint(0, 0)), corner->size())));
    QTest::mouseClick(centre, Qt::LeftButton);
    QTest::mouseClick(corner, Qt::LeftButton);
    QTest::mouseClick(mute, Qt::LeftButton);
    mute->setFocus();
    QTest::keyClick(mute, Qt::Key_Space);
    ASSERT_LT(sinceClosed.elapsed(), LateClickGuard::kWindowMs) << "too slow a machine to tell";
    EXPECT_EQ(centreClicks, 0) << "the click meant for the box acted beneath it";
    EXPECT_EQ(cornerClicks, 1) << "a click away from the box was dropped";
    EXPECT_EQ(muteClicks, 2) << "another window's click or key was dropped";
}

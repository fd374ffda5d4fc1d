/*
 * Checks how emits on the shared mySignal object reach a receiver, depending on the thread that
 * emits. From a std::thread, the arguments are copied into an event that runs later on the
 * receiver's thread, so those tests wait for the result. From the receiver's own thread, the slot
 * runs inside the emit and its effect can be checked on the next line. Each receiver is a local
 * QObject, so its connections end with its scope.
 */
#include "MySignal.h"
#include "QtTestEnv.h"
#include "EventWait.h"

#include <QElapsedTimer>
#include <QThread>
#include <thread>

namespace {
} // namespace

TEST(MySignalTest, WorkerEmitReachesGuiThreadQueuedWithOwnCopy)
{
    QObject receiver;
    QThread* gotThread = nullptr;
    QImage got;
    QString gotSn;
    QObject::connect(mySignal, &MySignal::signalAddOrUpdatePhotoInGallery, &receiver,
                     [&](QString sn, qlonglong, QImage image, int, int, QString, QString) {
                         gotThread = QThread::currentThread();
                         gotSn = sn;
                         got = image;
                     });
    std::thread worker([] {
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(Qt::red);
        emit mySignal->signalAddOrUpdatePhotoInGallery("1001", 5, img, 36500, 0, "2020-05-06", "14:03:22");
        img.fill(Qt::blue); // the receiver holds its own copy
    });
    // Joining first proves the call is still queued: the worker has finished, but this thread has
    // not yet processed events.
    worker.join();
    EXPECT_TRUE(gotSn.isEmpty()); // not delivered inside the worker's emit
    ASSERT_TRUE(waitUntil([&] { return !gotSn.isEmpty(); }));
    EXPECT_EQ(gotThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(got.pixel(0, 0), QColor(Qt::red).rgb());
}

TEST(MySignalTest, GuiEmitIsDirectAndDestroyedReceiversDisconnect)
{
    int calls = 0;
    {
        QObject receiver;
        QObject::connect(mySignal, &MySignal::signalTemperatureUnitChanged, &receiver, [&] { ++calls; });
        emit mySignal->signalTemperatureUnitChanged();
        EXPECT_EQ(calls, 1);
    }
    emit mySignal->signalTemperatureUnitChanged();
    EXPECT_EQ(calls, 1);
}

TEST(MySignalTest, QueryPaletteWithoutReceiverLeavesValue)
{
    int palette = 7;
    emit mySignal->signalQueryPalette(palette);
    EXPECT_EQ(palette, 7);
    QObject receiver;
    // Writing through int& works only because this connection is direct; the emit returns after p
    // = 2 has reached palette.
    QObject::connect(mySignal, &MySignal::signalQueryPalette, &receiver, [](int& p) { p = 2; });
    emit mySignal->signalQueryPalette(palette);
    EXPECT_EQ(palette, 2);
}

TEST(MySignalTest, StretchParaCrossesThreads)
{
    // A queued call stores its arguments by meta-type, so StretchPara is registered before the
    // worker emits.
    qRegisterMetaType<StretchPara>("StretchPara");
    QObject receiver;
    int low = 0;
    QObject::connect(mySignal, &MySignal::signalIRStretchModeChanged, &receiver,
                     [&](QString, StretchPara p) { low = p.lowTemp; });
    std::thread([] {
        StretchPara p;
        p.lowTemp = 31234;
        emit mySignal->signalIRStretchModeChanged("G", p);
    }).join();
    EXPECT_TRUE(waitUntil([&] { return low == 31234; }));
}

// screening-soak: simulated cameras with people walking through their pictures, screened by the program's
// screening core (channels, face detector, regions, records database, alarm dispatcher) for a set time.
// Prints per camera the frames per second delivered and detected, CPU, records written against passers who
// left the picture and alarms against feverish passers, and resident memory over time.
//
// Also the screening process of the end-to-end tests (--cameras/--address against cameras served elsewhere,
// --seconds 0 until killed).
#include "ScreeningRig.h"

#include "AlarmOutEventLoop.h"
#include "AlarmSounds.h"
#include "AppSettings.h"
#include "Eelight.h"
#include "VyraFaceDetector.h"
#include "channel/thermal/brxircontrol.h"
#include "zidevu/Logger.h"
#include "camsim/camsim.h"
#include "pyro_cli.h"
#include "screening_scene.h"
#include "stream_streamer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The handler only raises this flag, as little else may run inside a signal handler. The screening
// loop sees it and leaves by its normal way, so an interrupted run still stops the rig and prints
// its table.
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

const char* kHelp =
    "screening-soak - screen simulated people through simulated cameras for a set time\n"
    "\n"
    "Usage: screening-soak [--cameras N] [--width W --height H] [--seconds S] [--report S]\n"
    "                      [--first-address A] [--remote A,B,...] [--workdir D]\n"
    "\n"
    "  --cameras N        cameras served in this process (default 8) on A, A+1, ... (default 127.0.0.200)\n"
    "  --width/--height   sensor size (default 384x288; 640x512 is the other size the scenes are made for)\n"
    "  --seconds S        screening time (default 120; 0: until interrupted)\n"
    "  --report S         resident memory and totals every S seconds (default 10)\n"
    "  --remote A,B       screen cameras served by other processes (camsim-stream --scene people) instead\n"
    "  --workdir D        the working folder (Storage/...; default: a new folder under /tmp)\n"
    "  --log              the program's log lines on standard output and standard error\n"
    "  --light PORT       drive the alarm light on this serial port (a pty in the demo)\n"
    "  --write-config     write the desktop program's configuration for the --remote cameras (and the\n"
    "                     --light port), the synthetic detector model and the alarm sounds into --workdir,\n"
    "                     then stop\n"
    "\n"
    "Run it inside a private network namespace so loopback addresses do not collide:\n"
    "  unshare -n bash -c 'ip link set lo up; ./screening-soak --cameras 8 --seconds 600'\n";

std::string nextAddress(const std::string& first, int k)
{
    const size_t dot = first.rfind('.');
    return first.substr(0, dot + 1) + std::to_string(std::atoi(first.c_str() + dot + 1) + k);
}

struct Sample {
    double seconds;
    long rssKiB;
};

} // namespace

int main(int argc, char** argv)
{
    if (pyro_cli_answer(argc, argv, "screening-soak", kHelp))
        return 0;
    int cameras = 8, width = 384, height = 288, seconds = 120, report = 10;
    std::string first = "127.0.0.200", workdir;
    std::vector<std::string> remote;
    std::string light;
    bool writeConfig = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i past the argument it takes, so the loop does not read a value as an option. With
        // nothing left to take, the process ends here with status 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "screening-soak: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--cameras") {
            cameras = std::atoi(value().c_str());
        } else if (a == "--width") {
            width = std::atoi(value().c_str());
        } else if (a == "--height") {
            height = std::atoi(value().c_str());
        } else if (a == "--seconds") {
            seconds = std::atoi(value().c_str());
        } else if (a == "--report") {
            // At least 1: with 0 the time of the next report would stand still and each pass of
            // the loop would print one.
            report = std::max(1, std::atoi(value().c_str()));
        } else if (a == "--first-address") {
            first = value();
        } else if (a == "--remote") {
            std::string list = value();
            for (size_t pos = 0; pos <= list.size();) {
                const size_t comma = std::min(list.find(',', pos), list.size());
                if (comma > pos)
                    remote.push_back(list.substr(pos, comma - pos));
                pos = comma + 1;
            }
        } else if (a == "--workdir") {
            workdir = value();
        } else if (a == "--light") {
            light = value();
        } else if (a == "--write-config") {
            writeConfig = true;
        } else if (a == "--log") {
            appLogger = std::make_shared<zidevu::Logger>();
        } else {
            std::fprintf(stderr, "screening-soak: unknown option %s (see --help)\n", a.c_str());
            return 2;
        }
    }
    if (cameras < 1 || cameras > 50 || width < 64 || height < 64) {
        std::fprintf(stderr, "screening-soak: 1 to 50 cameras of at least 64x64 pixels\n");
        return 2;
    }
    // Addresses are checked before anything is created, so a refused one leaves no folder behind.
    for (const std::string& r : remote)
        if (r.rfind("127.", 0) != 0) {
            std::fprintf(stderr, "screening-soak: %s is no loopback address\n", r.c_str());
            return 2;
        }
    if (first.rfind("127.", 0) != 0) {
        std::fprintf(stderr, "screening-soak: %s is no loopback address\n", first.c_str());
        return 2;
    }
    // Qt reads the platform while QApplication is constructed, so this must come first. The
    // offscreen platform needs no display; a value already in the environment wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("PYROSIGHT_ALSA_PCM"))
        qputenv("PYROSIGHT_ALSA_PCM", "null");
    QApplication app(argc, argv);
    if (workdir.empty())
        workdir = QDir::temp().filePath(QStringLiteral("screening-soak-%1").arg(getpid())).toStdString();
    QDir().mkpath(QString::fromStdString(workdir));
    // The paths below are relative (Storage/...), so the folder must change before the model and
    // the sounds are written. A failure ends the run rather than writing into the caller's folder.
    if (!QDir::setCurrent(QString::fromStdString(workdir))) {
        std::fprintf(stderr, "screening-soak: cannot work in %s\n", workdir.c_str());
        return 1;
    }
    QDir().mkpath(QStringLiteral("Storage/Data"));
    QDir().mkpath(QStringLiteral("Storage/Local"));
    std::string error;
    if (!ScreeningRig::writeModel(&error)) {
        std::fprintf(stderr, "screening-soak: model: %s\n", error.c_str());
        return 1;
    }
    // The alarm sounds where the program (and this rig) look for them.
    QString soundError;
    if (!AlarmSounds::writeTo(QStringLiteral("Storage/Local"), &soundError)) {
        std::fprintf(stderr, "screening-soak: alarm sounds: %s\n", soundError.toLocal8Bit().constData());
        return 1;
    }
    // Done before --write-config is handled, so the port is in the settings by then; a normal run
    // opens the light from the same settings further down.
    if (!light.empty()) {
        SerialSettings& serial = AppSettings::instance().eelink;
        serial.portName = QString::fromStdString(light);
        AppSettings::instance().eelinkEnabled = true;
    }
    // Comes after the model and the sounds, so the folder holds them too, and returns before the
    // light is opened or a camera is added.
    if (writeConfig) {
        if (remote.empty()) {
            std::fprintf(stderr, "screening-soak: --write-config needs --remote cameras\n");
            return 2;
        }
        return ScreeningRig::writeProgramConfig(remote) ? 0 : 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    if (!light.empty() && !Eelight::instance()->open(AppSettings::instance().eelink))
        std::fprintf(stderr, "screening-soak: the alarm light on %s cannot be opened\n", light.c_str());
    AlarmOutEventLoop::instance();

    ScreeningRig rig;
    // Each simulated camera gets its own address and its own number (5001, 5002, ...), the same in
    // every run. With --remote, the camera count and the size options add nothing.
    if (remote.empty())
        for (int k = 0; k < cameras; ++k)
            rig.addSimulated(nextAddress(first, k), width, height, uint32_t(5001 + k));
    else
        for (const std::string& r : remote)
            rig.addRemote(r);
    if (!rig.start(&error)) {
        std::fprintf(stderr, "screening-soak: %s\n", error.c_str());
        return 1;
    }
    std::printf("screening: %zu cameras playing in %s\n", rig.channels().size(), workdir.c_str());
    // Output into a pipe is buffered in blocks; the flush lets a process waiting for this line see
    // it now.
    std::fflush(stdout);

    // The baselines are taken after start(), so the cost of starting is not counted. The camera
    // threads are measured apart because they run in this process but are no part of the
    // screening.
    const std::vector<int> cameraThreads = rig.cameraThreads();
    const double cpu0 = processCpuSeconds(), camCpu0 = threadsCpuSeconds(cameraThreads);
    std::vector<int> frames0, tracked0;
    for (auto& c : rig.channels()) {
        frames0.push_back(c->control->frameCount());
        tracked0.push_back(c->control->trackedFrames());
    }
    std::vector<Sample> samples;
    QElapsedTimer clock;
    clock.start();
    qint64 nextReport = 0;
    // Each pass handles pending Qt events for about 10 ms at most, polls the rig and sleeps.
    // Without the sleep an idle loop would spin, and its CPU time would be charged to the
    // screening. The limit is widened before it is multiplied: as an int it would overflow from
    // 2147484 seconds on.
    while (!g_stop && (seconds == 0 || clock.elapsed() < qint64(seconds) * 1000)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        rig.poll();
        QThread::msleep(5);
        // The first sample falls on the first pass, as nextReport starts at 0. It then moves by
        // whole intervals, not from the present time: with 10 s, a report printed at 10.3 s is
        // still followed by one due at 20 s.
        if (clock.elapsed() >= nextReport) {
            int records = 0, alarms = 0, detected = 0;
            for (auto& c : rig.channels())
                records += c->records, alarms += c->alarmRises, detected += c->control->trackedFrames();
            samples.push_back({clock.elapsed() / 1000.0, residentKiB()});
            std::printf("t=%5.0f s  resident %6ld KiB  records %d  alarms %d  committed %d  frames %d\n",
                        samples.back().seconds, samples.back().rssKiB, records, alarms, storedCounts().records, detected);
            std::fflush(stdout);
            nextReport += qint64(report) * 1000;
        }
    }
    // Time, CPU and frame counts are read before stop(), so the shutdown neither lowers the rates
    // nor adds to the CPU.
    const double elapsed = clock.elapsed() / 1000.0;
    const double cpu = processCpuSeconds() - cpu0, camCpu = threadsCpuSeconds(cameraThreads) - camCpu0;
    std::vector<int> frames, tracked;
    for (auto& c : rig.channels()) {
        frames.push_back(c->control->frameCount());
        tracked.push_back(c->control->trackedFrames());
    }
    rig.stop();

    // The process total includes the camera threads, so they are taken off. With 60 s of CPU, 12 s
    // of it in camera threads, over 120 s and 8 cameras, 48 / 120 / 8 prints as 5.0 %.
    const double screeningCpu = cpu - camCpu;
    const std::string size = remote.empty() ? " at " + std::to_string(width) + "x" + std::to_string(height) : "";
    std::printf("\n%zu cameras%s for %.0f s; screening CPU %.1f %% of one core per camera (camsim in this "
                "process: %.1f %% per camera, not counted)\n",
                rig.channels().size(), size.c_str(), elapsed, 100.0 * screeningCpu / elapsed / double(rig.channels().size()),
                100.0 * camCpu / elapsed / double(rig.channels().size()));
    std::printf("%-22s %8s %8s %8s %8s %8s %8s %8s %8s\n", "camera", "sent/s", "recv/s", "detect/s", "passes",
                "records", "fevers", "alarms", "alarmrec");
    int totalRecords = 0, totalPasses = 0, totalFevers = 0, totalAlarms = 0;
    for (size_t k = 0; k < rig.channels().size(); ++k) {
        auto& c = *rig.channels()[k];
        const double sent = c.streamer ? double(c.streamer->sentCount()) : 0.0;
        // The number of frames sent tells the scene how far its walks have come, so a person still
        // in the picture is not counted as a pass.
        const size_t passes = c.scene ? c.scene->walksEnded(uint32_t(sent)) : 0;
        const size_t fevers = c.scene ? c.scene->walksEnded(uint32_t(sent), camsim::ScreeningScene::kFeverTemp) : 0;
        // Cameras served elsewhere: what they sent and who walked is not known here.
        const std::string sentText = c.streamer ? std::to_string(sent / elapsed).substr(0, 5) : "-";
        const std::string passText = c.scene ? std::to_string(passes) : "-";
        const std::string feverText = c.scene ? std::to_string(fevers) : "-";
        std::printf("%-22s %8s %8.1f %8.1f %8s %8d %8s %8d %8d\n", c.address.c_str(), sentText.c_str(),
                    (frames[k] - frames0[k]) / elapsed, (tracked[k] - tracked0[k]) / elapsed, passText.c_str(),
                    c.records.load(), feverText.c_str(), c.alarmRises.load(), c.alarmRecords.load());
        totalRecords += c.records;
        totalPasses += int(passes);
        totalFevers += int(fevers);
        totalAlarms += c.alarmRises;
    }
    // For remote cameras passes and fevers were summed as 0, so the comparison is left out.
    if (remote.empty())
        std::printf("total: %d records for %d passes that left the picture, %d alarms for %d feverish passes, %d "
                    "records committed\n",
                    totalRecords, totalPasses, totalAlarms, totalFevers, storedCounts().records);
    else
        std::printf("total: %d records, %d alarms, %d records committed\n", totalRecords, totalAlarms,
                    storedCounts().records);
    std::printf("resident memory (KiB) over time:");
    for (const Sample& s : samples)
        std::printf(" %.0fs:%ld", s.seconds, s.rssKiB);
    std::printf("\n");
    // The status says that the run took place, not that records and passes agree: comparing them
    // is left to the reader.
    return 0;
}

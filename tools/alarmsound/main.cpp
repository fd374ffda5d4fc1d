// alarm-sounds FOLDER: writes the program's two alarm sounds, alarm.WAV and alarm2.WAV, into FOLDER (the
// build runs it for Storage/Local beside the programs).
#include "AlarmSounds.h"
#include "pyro_cli.h"

#include <cstdio>

namespace {
const char kHelp[] =
    "alarm-sounds - writes Pyrosight's two alarm sounds\n"
    "\n"
    "Usage: alarm-sounds FOLDER\n"
    "\n"
    "Writes alarm.WAV (alarm level 1, a two-tone chime) and alarm2.WAV (every other level, a rising siren)\n"
    "into FOLDER, which must exist: the program plays them from Storage/Local of the folder it works in.\n";
} // namespace

int main(int argc, char** argv)
{
    if (pyro_cli_answer(argc, argv, "alarm-sounds", kHelp))
        return 0;
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: alarm-sounds FOLDER (see --help)\n");
        return 2;
    }
    QString error;
    if (!AlarmSounds::writeTo(QString::fromLocal8Bit(argv[1]), &error)) {
        std::fprintf(stderr, "alarm-sounds: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}

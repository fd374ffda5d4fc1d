// alarm-sounds FOLDER: writes the program's two alarm sounds, alarm.WAV and alarm2.WAV, into FOLDER (the
// build runs it for Storage/Local beside the programs).
#include "AlarmSounds.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: alarm-sounds FOLDER\n");
        return 2;
    }
    QString error;
    if (!AlarmSounds::writeTo(QString::fromLocal8Bit(argv[1]), &error)) {
        std::fprintf(stderr, "alarm-sounds: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}

#pragma once
// The program's two alarm sounds, made here rather than taken from anywhere: "alarm.WAV" (alarm level 1, a
// two-tone chime) and "alarm2.WAV" (every other level, a fast rising siren). Both are short 16-bit mono
// waves that the alarm sound loops for as long as the alarm lasts.
#include <QByteArray>
#include <QString>

namespace AlarmSounds {

// The file names the program reads under Storage/Local of its working folder.
QString fileName(int level);
// The complete wave file of a level (1, or any other level for the second sound).
QByteArray wave(int level);
// Writes both files into `folder` (made when missing); false with a reason otherwise.
bool writeTo(const QString& folder, QString* error = nullptr);

} // namespace AlarmSounds

#pragma once
// Where the program runs from, and so where it keeps its data. Run from anywhere but an installation (the build
// tree above all) it works in the folder it is started in, Storage/ there. Installed (by `cmake --install` or the
// station's package), the program lives in the private folder <prefix>/lib/<multiarch>/pyrosight beside its
// libraries and plug-ins, with its shared files (alarm sounds, style sheet) in <prefix>/share/pyrosight
// (cmake/StationLayout.cmake); it then works in a data folder of the user's own. The program counts as installed when its executable's folder ends in the installation's program
// folder and the share folder exists beside it, so an installation moved to another prefix (or unpacked into a
// scratch root) still counts.
#include <QString>

namespace Installation {

// <prefix>/share/pyrosight of an installed program; empty when the program is not installed.
QString sharedFolder();
bool installed();

// The data folder of an installed program: $XDG_DATA_HOME/pyrosight, or ~/.local/share/pyrosight when that
// variable is unset or not an absolute path.
QString dataFolder();

// The path of `relative` (a file under Storage/, e.g. "Storage/Local/alarm.WAV") in the working folder; for an
// installed program whose data folder has no such file, the file of the same name in the share folder when
// that exists.
QString dataOrShared(const QString& relative);

} // namespace Installation

# Where the installed station keeps its parts, relative to the install prefix. The program finds its shared
# files from its own folder through these (desktop/common/Installation.h), so an installation can move.
include_guard(GLOBAL)
include(GNUInstallDirs)
# The program Pyrosight, in a private folder under the multiarch folder where the platform has one, as Debian
# keeps an application's private files (lib/x86_64-linux-gnu/pyrosight); the SDK libraries it uses are the
# SDK's, in the library folder above it.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(PYRO_STATION_PROGRAM_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/pyrosight)
else()
  set(PYRO_STATION_PROGRAM_DIR lib/pyrosight)
endif()
# Its alarm sounds and style sheet, taken when the user's data folder has none.
set(PYRO_STATION_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/pyrosight)

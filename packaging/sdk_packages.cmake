# The SDKs' Debian packages, laid out as Debian lays out libraries (cmake/SdkInstall.cmake names the components):
#
#   lib<name>1 (one per shared library, named after its SONAME lib<name>.so.1, section libs): the library in
#       /usr/lib/<triplet>/, a shlibs file (packages built against it depend on it), and the activation of
#       libc-bin's ldconfig trigger, the one run of ldconfig after a change (no maintainer scripts);
#   quorvex-plugins: the plug-ins in /usr/lib/<triplet>/quorvex/ (the core library's package recommends it);
#   pyrosight-camera-sdk-dev, quorvex-sdk-dev (section libdevel): headers, the lib*.so links, the pkg-config and
#       CMake files; each depends on its SDK's run-time packages of the same version (and the plug-ins);
#   pyrosight-camera-sdk, quorvex-sdk (section oldlibs): the SDK's single packages of old, now transitional and
#       empty: each depends on its SDK's run-time packages (at least its version), so a program that depends on
#       the old name (as dpkg-shlibdeps had it) keeps its libraries. Every package that took files over from it breaks and
#       replaces its versions (up to 0.1.0), so the upgrade moves them and nothing is removed.
# The library and plug-in packages are Multi-Arch: same (their files are in the multiarch folder, or the same for
# every architecture), and so are their debug symbol packages.
#
# The library and plug-in packages' dependencies come from dpkg-shlibdeps at build time (shlibdeps.cmake, the
# target sdk_package_depends), with the SDK's own libraries mapped to their packages; cpack reads them from the
# build folder. CPack's own dependency scan is off for them: it maps none of the SDK's libraries to a package,
# and with it CPack adds maintainer scripts that call ldconfig, which the trigger already does.
set(_version %version%)
# The version since which the libraries' interfaces are what they are (the shlibs files' minimum).
set(_abi_version ${PROJECT_VERSION})
# The last version of the SDKs' single packages (every build was 0.1.0 then): what breaks and replaces them names
# those versions only, never a transitional package of an earlier build, which a later station's libraries
# would otherwise remove with the program that depends on it.
set(_single_until ${PROJECT_VERSION})
# The packages that are Multi-Arch: same (finish_packages.cmake writes the field).
set(CPACK_PYRO_MULTIARCH_SAME "")

# The development packages and the packages of old they replace.
set(_development camera_sdk:pyrosight-camera-sdk-dev:pyrosight-camera-sdk analysis_sdk:quorvex-sdk-dev:quorvex-sdk)
set(_old_of_camera_sdk pyrosight-camera-sdk)
set(_old_of_analysis_sdk quorvex-sdk)
set(_plugins_package quorvex-plugins)
set(CPACK_DEBIAN_ANALYSIS_PLUGINS_PACKAGE_NAME ${_plugins_package})

# Long descriptions shared by an SDK's packages.
set(_about_camera_sdk "The camera SDK of the Pyrosight thermal cameras: command channel, link,
stream reception and decoding, raw-to-temperature conversion, palettes,
region measurements, the temperature file formats and AVI recording,
exported as the BRX_ C API.")
set(_about_analysis_sdk "The video-analysis SDK of Pyrosight: the framework and core libraries with
the plug-in loader, the image operations, the CPU inference backend and the
face detector plug-ins, the detection and tracking pipeline and its facade
vistra.")
set(_title_camera_sdk "Pyrosight camera SDK")
set(_title_analysis_sdk "Quorvex video-analysis SDK")

get_property(_runtime_components GLOBAL PROPERTY PYRO_SDK_RUNTIME_COMPONENTS)
get_property(_loaders GLOBAL PROPERTY PYRO_SDK_PLUGIN_LOADERS)
set(_shlibs_local "")
set(_scan "")  # the files each package's dependencies come from: <component>=<file>, one a line
set(_transitional_components "")
set(_sdk_exact "")  # every library and plug-in package at this version, what the station depends on
foreach(_component IN LISTS _runtime_components)
  get_property(_target GLOBAL PROPERTY PYRO_SDK_TARGET_${_component})
  get_property(_package GLOBAL PROPERTY PYRO_SDK_PACKAGE_${_component})
  get_property(_soname GLOBAL PROPERTY PYRO_SDK_SONAME_${_component})
  get_property(_sdk GLOBAL PROPERTY PYRO_SDK_DEVELOPMENT_${_component})
  string(TOUPPER ${_component} _upper)
  string(REGEX REPLACE "[.]so[.].*" "" _library ${_soname})
  set(_shlibs "${_library} ${PYRO_SDK_SOVERSION} ${_package} (>= ${_abi_version})\n")
  string(APPEND _shlibs_local "${_shlibs}")
  set(_control ${CMAKE_CURRENT_BINARY_DIR}/control/${_component})
  file(CONFIGURE OUTPUT ${_control}/shlibs CONTENT "${_shlibs}" @ONLY)
  configure_file(triggers ${_control}/triggers COPYONLY)
  set(CPACK_DEBIAN_${_upper}_PACKAGE_NAME ${_package})
  set(CPACK_DEBIAN_${_upper}_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_${_upper}_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_${_upper}_PACKAGE_CONTROL_EXTRA ${_control}/shlibs ${_control}/triggers)
  list(APPEND CPACK_PYRO_MULTIARCH_SAME ${_package})
  set(CPACK_DEBIAN_${_upper}_PACKAGE_BREAKS "${_old_of_${_sdk}} (<= ${_single_until})")
  set(CPACK_DEBIAN_${_upper}_PACKAGE_REPLACES "${_old_of_${_sdk}} (<= ${_single_until})")
  list(APPEND _sdk_exact "${_package} (= ${_version})")
  if(_target IN_LIST _loaders)
    set(CPACK_DEBIAN_${_upper}_PACKAGE_RECOMMENDS "${_plugins_package} (= ${_version})")
  endif()
  set(CPACK_COMPONENT_${_upper}_DESCRIPTION "${_title_${_sdk}}: the library ${_library}
${_about_${_sdk}}
.
This package holds the run-time library ${_soname}.")
  string(APPEND _scan "${_component}=$<TARGET_FILE:${_target}>\n")
  install(FILES copyright ${_gz}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_package} COMPONENT ${_component})
endforeach()

get_property(_plugins GLOBAL PROPERTY PYRO_SDK_PLUGINS)
foreach(t IN LISTS _plugins)
  string(APPEND _scan "analysis_plugins=$<TARGET_FILE:${t}>\n")
endforeach()
# The station's own: its SDK libraries come at this version (above), not from their shlibs.
string(APPEND _scan "station=$<TARGET_FILE:Pyrosight>\n")
set(CPACK_DEBIAN_ANALYSIS_PLUGINS_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_ANALYSIS_PLUGINS_PACKAGE_SHLIBDEPS OFF)
list(APPEND CPACK_PYRO_MULTIARCH_SAME ${_plugins_package})
set(CPACK_DEBIAN_ANALYSIS_PLUGINS_PACKAGE_BREAKS "${_old_of_analysis_sdk} (<= ${_single_until})")
set(CPACK_DEBIAN_ANALYSIS_PLUGINS_PACKAGE_REPLACES "${_old_of_analysis_sdk} (<= ${_single_until})")
list(APPEND _sdk_exact "${_plugins_package} (= ${_version})")
set(CPACK_COMPONENT_ANALYSIS_PLUGINS_DESCRIPTION "${_title_analysis_sdk}: the plug-ins
${_about_analysis_sdk}
.
This package holds the plug-ins that the core library loads by name: the
CPU inference backend and the face detector.")
install(FILES copyright ${_gz}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_plugins_package}
        COMPONENT analysis_plugins)

foreach(entry IN LISTS _development)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 _component)
  list(GET entry 1 _package)
  list(GET entry 2 _old)
  string(TOUPPER ${_component} _upper)
  get_property(_runtime GLOBAL PROPERTY PYRO_SDK_RUNTIME_OF_${_component})
  set(_depends)
  set(_at_least)
  foreach(r IN LISTS _runtime)
    get_property(_library_package GLOBAL PROPERTY PYRO_SDK_PACKAGE_${r})
    list(APPEND _depends "${_library_package} (= ${_version})")
    list(APPEND _at_least "${_library_package} (>= ${_version})")
  endforeach()
  if(_component STREQUAL "analysis_sdk")
    list(APPEND _depends "${_plugins_package} (= ${_version})")
    list(APPEND _at_least "${_plugins_package} (>= ${_version})")
  endif()
  list(JOIN _depends ", " _depends)
  list(JOIN _at_least ", " _at_least)
  set(CPACK_DEBIAN_${_upper}_PACKAGE_NAME ${_package})
  set(CPACK_DEBIAN_${_upper}_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_${_upper}_PACKAGE_DEPENDS "${_depends}")
  set(CPACK_DEBIAN_${_upper}_PACKAGE_BREAKS "${_old} (<= ${_single_until})")
  set(CPACK_DEBIAN_${_upper}_PACKAGE_REPLACES "${_old} (<= ${_single_until})")
  set(CPACK_COMPONENT_${_upper}_DESCRIPTION "${_title_${_component}}: development files
${_about_${_component}}
.
This package holds the headers, the pkg-config files and the CMake packages
to build programs with it.")
  install(FILES copyright ${_gz}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_package} COMPONENT ${_component})

  # The package of old under its name, empty, for what depends on it: a program that needs its libraries at
  # run time. On the libraries of at least its version, not on the development package, whose exact version
  # would tie them: a later station's libraries would remove it, and the program with it.
  set(_transitional transitional_${_component})
  string(TOUPPER ${_transitional} _upper)
  list(APPEND _transitional_components ${_transitional})
  set(CPACK_DEBIAN_${_upper}_PACKAGE_NAME ${_old})
  set(CPACK_DEBIAN_${_upper}_PACKAGE_SECTION oldlibs)
  set(CPACK_DEBIAN_${_upper}_PACKAGE_ARCHITECTURE all)
  set(CPACK_DEBIAN_${_upper}_PACKAGE_DEPENDS "${_at_least}")
  set(CPACK_COMPONENT_${_upper}_DESCRIPTION "${_title_${_component}}: transitional package
${_about_${_component}}
.
This is a transitional package: the SDK is now in its library packages, which
it depends on, and ${_package} (headers and the files to
build with). It can be removed once nothing depends on it.")
  install(FILES copyright ${_gz}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_old} COMPONENT ${_transitional})
endforeach()

# The library, plug-in and station packages' Depends, from the built files.
find_program(PYRO_DPKG_SHLIBDEPS dpkg-shlibdeps)
set(_depends_file ${CMAKE_CURRENT_BINARY_DIR}/package_depends.cmake)
if(PYRO_DPKG_SHLIBDEPS)
  set(_work ${CMAKE_CURRENT_BINARY_DIR}/shlibdeps)
  file(CONFIGURE OUTPUT ${_work}/debian/shlibs.local CONTENT "${_shlibs_local}" @ONLY)
  file(GENERATE OUTPUT ${_work}/scan.txt CONTENT "${_scan}")
  set(_files)
  foreach(t IN LISTS _runtime_components)
    get_property(_target GLOBAL PROPERTY PYRO_SDK_TARGET_${t})
    list(APPEND _files $<TARGET_FILE:${_target}>)
  endforeach()
  foreach(t IN LISTS _plugins)
    list(APPEND _files $<TARGET_FILE:${t}>)
  endforeach()
  list(APPEND _files $<TARGET_FILE:Pyrosight>)
  add_custom_command(OUTPUT ${_depends_file}
    COMMAND ${CMAKE_COMMAND} -DSHLIBDEPS=${PYRO_DPKG_SHLIBDEPS} -DWORK=${_work} -DOUT=${_depends_file}
            -DSEARCH=${CMAKE_LIBRARY_OUTPUT_DIRECTORY} -P ${CMAKE_CURRENT_SOURCE_DIR}/shlibdeps.cmake
    DEPENDS ${_files} ${_work}/scan.txt ${_work}/debian/shlibs.local ${CMAKE_CURRENT_SOURCE_DIR}/shlibdeps.cmake
    COMMENT "Dependencies of the SDK's Debian packages" VERBATIM)
  add_custom_target(sdk_package_depends ALL DEPENDS ${_depends_file})
else()
  file(WRITE ${_depends_file} "")
endif()

# cpack reads it after its configuration: the build's version and the Depends found at build time.
configure_file(cpack_project.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/cpack_project.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack_project.cmake)

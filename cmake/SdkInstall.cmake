# Installing the SDKs for other programs: `cmake --install build/<preset> --prefix <prefix>` puts under the prefix
#
#   include/<package>/              the package's public headers (its pkg-config Cflags point here)
#   <libdir>/lib*.so.1              the shared libraries (SONAME lib*.so.1, lib*.so beside it), run path $ORIGIN
#   <libdir>/quorvex/*.qvp          the plug-ins, in the SDK's plug-in folder beside the libraries
#   <libdir>/pkgconfig/<name>.pc    one pkg-config file per library set, its prefix the one installed to
#   <libdir>/cmake/<package>/       <package>Config.cmake, its version file and the targets <package>::<library>
#
# <libdir> is GNUInstallDirs' CMAKE_INSTALL_LIBDIR, the multiarch folder lib/<triplet> where the platform has one
# (CMakeLists.txt). The pkg-config files are written when they are installed, with the prefix of that install
# (`--prefix`, or /usr in the Debian packages), so that pkg-config leaves out the system's own folders; the CMake
# files find the prefix from their own place. The core library's loader looks for a bare plug-in name beside
# the running program first and then hands it to dlopen, which searches LD_LIBRARY_PATH, the run path of the
# library that calls it and the system's library folders. The installed core library's run path is $ORIGIN and
# $ORIGIN/quorvex (pyro_sdk_plugin_loader), so a program installed anywhere else finds the installed plug-ins with
# no setting; the plug-ins stay out of the library folder itself, which holds shared libraries only.
#
# Each SDK installs as CPack components, the Debian packages of that SDK (packaging/CMakeLists.txt), laid out as
# Debian lays out libraries: one run-time component per shared library (`runtime_<target>`, the package named
# after its SONAME: libPyrosightSDKLib.so.1 -> libpyrosightsdklib1), and one development component per SDK with
# the headers, the lib*.so links, the pkg-config and CMake files: `camera_sdk` for the camera SDK, `analysis_sdk`
# for the video-analysis SDK (framework, core, image operations, pipeline and facade), whose plug-ins are the
# component `analysis_plugins` (their names do not change with a SONAME, so no library package holds them). The
# station installs as `station` (packaging/). Test programs, benchmarks and tools (camsim, mkmodel, drovak-demo,
# ...) do not install.
# A new SDK library joins with the same calls, as the facade does in vistra/CMakeLists.txt:
#   pyro_install_sdk_headers(vistra DIRECTORY include/)
#   pyro_install_sdk_libraries(vistra TARGETS vistra)
#   pyro_install_sdk_pkgconfig(vistra DESCRIPTION "..." VERSION ... LIBS vistra REQUIRES quorvex INCLUDE vistra)
#   pyro_install_sdk_package(vistra VERSION ... DEPENDENCIES quorvex)
# and the install test checks every pkg-config file recorded here.
include_guard(GLOBAL)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(PYRO_SDK_TEMPLATES ${CMAKE_CURRENT_LIST_DIR})

# The development component (Debian package) of each SDK package name, and the plug-ins' component.
set(PYRO_SDK_COMPONENT_PyrosightSDKLib camera_sdk)
set(PYRO_SDK_COMPONENT_quorvex analysis_sdk)
set(PYRO_SDK_COMPONENT_vistra analysis_sdk)
set(PYRO_SDK_PLUGIN_COMPONENT analysis_plugins)
# The plug-ins' folder under the prefix.
set(PYRO_SDK_PLUGIN_DIR ${CMAKE_INSTALL_LIBDIR}/quorvex)
file(RELATIVE_PATH PYRO_SDK_PLUGINS_FROM_LIBDIR /${CMAKE_INSTALL_LIBDIR} /${PYRO_SDK_PLUGIN_DIR})
# The major version of every SDK library's file name and SONAME (lib<name>.so.1): bumped when a library's
# interface changes incompatibly.
set(PYRO_SDK_SOVERSION 1)

# Every component an SDK installs is listed in the global property PYRO_SDK_COMPONENTS.
function(_pyro_sdk_component package out)
  if(NOT DEFINED PYRO_SDK_COMPONENT_${package})
    message(FATAL_ERROR "SDK package ${package} has no install component (cmake/SdkInstall.cmake)")
  endif()
  _pyro_sdk_record_component(${PYRO_SDK_COMPONENT_${package}})
  set(${out} ${PYRO_SDK_COMPONENT_${package}} PARENT_SCOPE)
endfunction()

function(_pyro_sdk_record_component component)
  get_property(_all GLOBAL PROPERTY PYRO_SDK_COMPONENTS)
  if(NOT component IN_LIST _all)
    set_property(GLOBAL APPEND PROPERTY PYRO_SDK_COMPONENTS ${component})
  endif()
endfunction()

# pyro_sdk_shared_library(<target>...)
# The SDK's file-name version on shared libraries (also those installed without being exported).
function(pyro_sdk_shared_library)
  set_target_properties(${ARGN} PROPERTIES SOVERSION ${PYRO_SDK_SOVERSION})
endfunction()

# _pyro_sdk_runtime(<target> <development component> <out: run-time component>)
# The run-time component of one SDK library. Recorded in global properties for the packages: the list
# PYRO_SDK_RUNTIME_COMPONENTS, and per component PYRO_SDK_TARGET_<component> (the library),
# PYRO_SDK_SONAME_<component> (lib<name>.so.1), PYRO_SDK_PACKAGE_<component> (its Debian package name, from the
# SONAME as Debian names it: lower case, `_` as `-`, a `-` before the version where the name ends in a digit) and
# PYRO_SDK_DEVELOPMENT_<component>; per development component PYRO_SDK_RUNTIME_OF_<component>.
function(_pyro_sdk_runtime target development out)
  get_target_property(_name ${target} OUTPUT_NAME)
  if(NOT _name)
    set(_name ${target})
  endif()
  string(TOLOWER "lib${_name}" _package)
  string(REPLACE "_" "-" _package "${_package}")
  if(_package MATCHES "[0-9]$")
    string(APPEND _package "-")
  endif()
  string(APPEND _package ${PYRO_SDK_SOVERSION})
  set(_component runtime_${target})
  _pyro_sdk_record_component(${_component})
  set_property(GLOBAL APPEND PROPERTY PYRO_SDK_RUNTIME_COMPONENTS ${_component})
  set_property(GLOBAL PROPERTY PYRO_SDK_TARGET_${_component} ${target})
  set_property(GLOBAL PROPERTY PYRO_SDK_SONAME_${_component} lib${_name}.so.${PYRO_SDK_SOVERSION})
  set_property(GLOBAL PROPERTY PYRO_SDK_PACKAGE_${_component} ${_package})
  set_property(GLOBAL PROPERTY PYRO_SDK_DEVELOPMENT_${_component} ${development})
  set_property(GLOBAL APPEND PROPERTY PYRO_SDK_RUNTIME_OF_${development} ${_component})
  set(${out} ${_component} PARENT_SCOPE)
endfunction()

# pyro_install_sdk_headers(<package> DIRECTORY <dir/>... | FILES <file>...)
# Headers go to include/<package>/, sub-folders kept.
function(pyro_install_sdk_headers package)
  cmake_parse_arguments(H "" "" "DIRECTORY;FILES" ${ARGN})
  _pyro_sdk_component(${package} _component)
  set(_dest ${CMAKE_INSTALL_INCLUDEDIR}/${package})
  if(H_DIRECTORY)
    install(DIRECTORY ${H_DIRECTORY} DESTINATION ${_dest} COMPONENT ${_component} FILES_MATCHING PATTERN "*.h")
  endif()
  if(H_FILES)
    install(FILES ${H_FILES} DESTINATION ${_dest} COMPONENT ${_component})
  endif()
endfunction()

# pyro_install_sdk_libraries(<package> TARGETS <shared library>...)
# The libraries join the package's export set; their installed include folder is include/<package>. Each goes to
# its run-time component, the lib*.so link that programs link with to the development component.
function(pyro_install_sdk_libraries package)
  cmake_parse_arguments(L "" "" "TARGETS" ${ARGN})
  _pyro_sdk_component(${package} _component)
  pyro_sdk_shared_library(${L_TARGETS})
  foreach(t IN LISTS L_TARGETS)
    target_include_directories(${t} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/${package}>)
    _pyro_sdk_runtime(${t} ${_component} _runtime)
    install(TARGETS ${t} EXPORT ${package}Targets
            LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${_runtime} NAMELINK_COMPONENT ${_component})
  endforeach()
endfunction()

# pyro_install_sdk_private_libraries(<package> TARGETS <shared library>...)
# Libraries that the package's own libraries link but that it does not export (no headers, no CMake targets, no
# lib*.so link): each in its run-time component.
function(pyro_install_sdk_private_libraries package)
  cmake_parse_arguments(L "" "" "TARGETS" ${ARGN})
  _pyro_sdk_component(${package} _component)
  pyro_sdk_shared_library(${L_TARGETS})
  foreach(t IN LISTS L_TARGETS)
    _pyro_sdk_runtime(${t} ${_component} _runtime)
    install(TARGETS ${t} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${_runtime} NAMELINK_SKIP)
  endforeach()
endfunction()

# pyro_install_sdk_plugins(<package> TARGETS <module>...)
# Plug-ins in the plug-in folder (see above); they are loaded by name, never linked, so they are not exported.
# Installed they find the libraries they link one folder up, and beside themselves where a program keeps them
# with copies of the libraries of its own.
function(pyro_install_sdk_plugins package)
  cmake_parse_arguments(P "" "" "TARGETS" ${ARGN})
  _pyro_sdk_component(${package} _component)
  file(RELATIVE_PATH _up /${PYRO_SDK_PLUGIN_DIR} /${CMAKE_INSTALL_LIBDIR})
  string(REGEX REPLACE "/$" "" _up "${_up}")
  set_target_properties(${P_TARGETS} PROPERTIES INSTALL_RPATH "$ORIGIN;$ORIGIN/${_up}")
  set_property(GLOBAL APPEND PROPERTY PYRO_SDK_PLUGINS ${P_TARGETS})
  _pyro_sdk_record_component(${PYRO_SDK_PLUGIN_COMPONENT})
  install(TARGETS ${P_TARGETS} LIBRARY DESTINATION ${PYRO_SDK_PLUGIN_DIR} COMPONENT ${PYRO_SDK_PLUGIN_COMPONENT})
endfunction()

# pyro_sdk_plugin_loader(<target>)
# The library whose dlopen finds the plug-ins by name: installed, its run path names the plug-in folder too.
function(pyro_sdk_plugin_loader target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN;$ORIGIN/${PYRO_SDK_PLUGINS_FROM_LIBDIR}")
  set_property(GLOBAL APPEND PROPERTY PYRO_SDK_PLUGIN_LOADERS ${target})
endfunction()

# pyro_install_sdk_pkgconfig(<name> DESCRIPTION <text> VERSION <v> LIBS <library name>... INCLUDE <subfolder>
#                            [REQUIRES <pc module>...] [PLUGINS])
# PLUGINS adds the variable plugindir (the folder of the installed plug-ins). The file goes with the SDK
# package named by INCLUDE (the folder of its headers).
function(pyro_install_sdk_pkgconfig name)
  cmake_parse_arguments(C "PLUGINS" "DESCRIPTION;VERSION;INCLUDE" "LIBS;REQUIRES" ${ARGN})
  _pyro_sdk_component(${C_INCLUDE} _component)
  # The prefix stays a placeholder here: the install fills it in (below).
  set(PC_PREFIX "@PC_PREFIX@")
  foreach(d LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${d}}")
      set(PC_${d} "${CMAKE_INSTALL_${d}}")
    else()
      set(PC_${d} "\${prefix}/${CMAKE_INSTALL_${d}}")
    endif()
  endforeach()
  set(PC_NAME ${name})
  set(PC_DESCRIPTION "${C_DESCRIPTION}")
  set(PC_VERSION ${C_VERSION})
  set(PC_INCLUDE ${C_INCLUDE})
  list(JOIN C_REQUIRES ", " PC_REQUIRES)
  list(TRANSFORM C_LIBS PREPEND "-l")
  list(JOIN C_LIBS " " PC_LIBS)
  set(PC_EXTRA_VARIABLES "")
  if(C_PLUGINS)
    set(PC_EXTRA_VARIABLES "plugindir=\${libdir}/${PYRO_SDK_PLUGINS_FROM_LIBDIR}\n")
  endif()
  set(_template ${CMAKE_BINARY_DIR}/pkgconfig/${name}.pc.in)
  configure_file(${PYRO_SDK_TEMPLATES}/sdk.pc.in ${_template} @ONLY)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(_destination "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  else()
    set(_destination "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  endif()
  # Written for the prefix of this install, in a folder of its own (installs to two places may run at once).
  install(CODE "
    set(PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    string(MD5 _pyro_pc_for \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${_template}\" \"${CMAKE_BINARY_DIR}/pkgconfig/\${_pyro_pc_for}/${name}.pc\" @ONLY)
    file(INSTALL \"${CMAKE_BINARY_DIR}/pkgconfig/\${_pyro_pc_for}/${name}.pc\" DESTINATION \"${_destination}\")"
    COMPONENT ${_component})
  set_property(GLOBAL APPEND PROPERTY PYRO_SDK_PKGCONFIG_MODULES ${name})
endfunction()

# pyro_install_sdk_package(<package> VERSION <v> [DEPENDENCIES <find_package name>...])
# <package>Config.cmake: finds the dependencies of the exported targets, then defines <package>::<library> and
# <package>_PLUGIN_DIR.
function(pyro_install_sdk_package package)
  cmake_parse_arguments(K "" "VERSION" "DEPENDENCIES" ${ARGN})
  _pyro_sdk_component(${package} _component)
  set(_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${package})
  set(_out ${CMAKE_BINARY_DIR}/cmake-package/${package})
  set(PYRO_PACKAGE ${package})
  set(PYRO_PACKAGE_DEPENDENCIES "")
  foreach(dep IN LISTS K_DEPENDENCIES)
    string(APPEND PYRO_PACKAGE_DEPENDENCIES "find_dependency(${dep})\n")
  endforeach()
  configure_package_config_file(${PYRO_SDK_TEMPLATES}/SdkConfig.cmake.in ${_out}/${package}Config.cmake
                                INSTALL_DESTINATION ${_dir} PATH_VARS PYRO_SDK_PLUGIN_DIR)
  write_basic_package_version_file(${_out}/${package}ConfigVersion.cmake VERSION ${K_VERSION}
                                   COMPATIBILITY SameMajorVersion)
  install(EXPORT ${package}Targets NAMESPACE ${package}:: DESTINATION ${_dir} COMPONENT ${_component})
  install(FILES ${_out}/${package}Config.cmake ${_out}/${package}ConfigVersion.cmake DESTINATION ${_dir}
          COMPONENT ${_component})
  set_property(GLOBAL APPEND PROPERTY PYRO_SDK_CMAKE_PACKAGES ${package})
endfunction()

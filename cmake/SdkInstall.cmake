# Installing the SDKs for other programs: `cmake --install build/<preset> --prefix <prefix>` puts under the prefix
#
#   include/<package>/              the package's public headers (its pkg-config Cflags point here)
#   <libdir>/lib*.so.1              the shared libraries (SONAME lib*.so.1, lib*.so beside it), run path $ORIGIN
#   <libdir>/quorvex/*.qvp          the plug-ins, in the SDK's plug-in folder beside the libraries
#   <libdir>/pkgconfig/<name>.pc    one pkg-config file per library set (relocatable: paths from ${pcfiledir})
#   <libdir>/cmake/<package>/       <package>Config.cmake, its version file and the targets <package>::<library>
#
# <libdir> is GNUInstallDirs' CMAKE_INSTALL_LIBDIR. The core library's loader looks for a bare plug-in name beside
# the running program first and then hands it to dlopen, which searches LD_LIBRARY_PATH, the run path of the
# library that calls it and the system's library folders. The installed core library's run path is $ORIGIN and
# $ORIGIN/quorvex (pyro_sdk_plugin_loader), so a program installed anywhere else finds the installed plug-ins with
# no setting; the plug-ins stay out of the library folder itself, which holds shared libraries only.
#
# Each SDK installs as one CPack component, the Debian package of that SDK (packaging/CMakeLists.txt): the camera
# SDK as `camera_sdk`, the video-analysis SDK (framework, core, image operations, plug-ins, pipeline and facade)
# as `analysis_sdk`. The station installs as `station` (packaging/). Test programs, benchmarks and tools (camsim,
# mkmodel, drovak-demo, ...) do not install.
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

# The component (Debian package) of each SDK package name.
set(PYRO_SDK_COMPONENT_PyrosightSDKLib camera_sdk)
set(PYRO_SDK_COMPONENT_quorvex analysis_sdk)
set(PYRO_SDK_COMPONENT_vistra analysis_sdk)
# The plug-ins' folder under the prefix.
set(PYRO_SDK_PLUGIN_DIR ${CMAKE_INSTALL_LIBDIR}/quorvex)
file(RELATIVE_PATH PYRO_SDK_PLUGINS_FROM_LIBDIR /${CMAKE_INSTALL_LIBDIR} /${PYRO_SDK_PLUGIN_DIR})
# The major version of every SDK library's file name and SONAME (lib<name>.so.1): bumped when a library's
# interface changes incompatibly.
set(PYRO_SDK_SOVERSION 1)

function(_pyro_sdk_component package out)
  if(NOT DEFINED PYRO_SDK_COMPONENT_${package})
    message(FATAL_ERROR "SDK package ${package} has no install component (cmake/SdkInstall.cmake)")
  endif()
  set(${out} ${PYRO_SDK_COMPONENT_${package}} PARENT_SCOPE)
endfunction()

# pyro_sdk_shared_library(<target>...)
# The SDK's file-name version on shared libraries (also those installed without being exported). The libraries
# each component installs are listed in the global property PYRO_SDK_LIBRARIES_<component> (the packages'
# shlibs files).
function(pyro_sdk_shared_library)
  set_target_properties(${ARGN} PROPERTIES SOVERSION ${PYRO_SDK_SOVERSION})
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
# The libraries join the package's export set; their installed include folder is include/<package>.
function(pyro_install_sdk_libraries package)
  cmake_parse_arguments(L "" "" "TARGETS" ${ARGN})
  _pyro_sdk_component(${package} _component)
  foreach(t IN LISTS L_TARGETS)
    target_include_directories(${t} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/${package}>)
  endforeach()
  pyro_sdk_shared_library(${L_TARGETS})
  set_property(GLOBAL APPEND PROPERTY PYRO_SDK_LIBRARIES_${_component} ${L_TARGETS})
  install(TARGETS ${L_TARGETS} EXPORT ${package}Targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${_component}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${_component}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${_component})
endfunction()

# pyro_install_sdk_private_libraries(<package> TARGETS <shared library>...)
# Libraries that the package's own libraries link but that it does not export (no headers, no CMake targets).
function(pyro_install_sdk_private_libraries package)
  cmake_parse_arguments(L "" "" "TARGETS" ${ARGN})
  _pyro_sdk_component(${package} _component)
  pyro_sdk_shared_library(${L_TARGETS})
  set_property(GLOBAL APPEND PROPERTY PYRO_SDK_LIBRARIES_${_component} ${L_TARGETS})
  install(TARGETS ${L_TARGETS} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${_component} NAMELINK_SKIP)
endfunction()

# pyro_install_sdk_plugins(<package> TARGETS <module>...)
# Plug-ins in the plug-in folder (see above); they are loaded by name, never linked, so they are not exported.
# Installed they find the libraries they link one folder up, and beside themselves where a program keeps them
# with its own copies of the libraries (the station does).
function(pyro_install_sdk_plugins package)
  cmake_parse_arguments(P "" "" "TARGETS" ${ARGN})
  _pyro_sdk_component(${package} _component)
  file(RELATIVE_PATH _up /${PYRO_SDK_PLUGIN_DIR} /${CMAKE_INSTALL_LIBDIR})
  string(REGEX REPLACE "/$" "" _up "${_up}")
  set_target_properties(${P_TARGETS} PROPERTIES INSTALL_RPATH "$ORIGIN;$ORIGIN/${_up}")
  install(TARGETS ${P_TARGETS} LIBRARY DESTINATION ${PYRO_SDK_PLUGIN_DIR} COMPONENT ${_component})
endfunction()

# pyro_sdk_plugin_loader(<target>)
# The library whose dlopen finds the plug-ins by name: installed, its run path names the plug-in folder too.
function(pyro_sdk_plugin_loader target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN;$ORIGIN/${PYRO_SDK_PLUGINS_FROM_LIBDIR}")
endfunction()

# pyro_install_sdk_pkgconfig(<name> DESCRIPTION <text> VERSION <v> LIBS <library name>... INCLUDE <subfolder>
#                            [REQUIRES <pc module>...] [PLUGINS])
# PLUGINS adds the variable plugindir (the folder of the installed plug-ins). The file goes with the SDK
# package named by INCLUDE (the folder of its headers).
function(pyro_install_sdk_pkgconfig name)
  cmake_parse_arguments(C "PLUGINS" "DESCRIPTION;VERSION;INCLUDE" "LIBS;REQUIRES" ${ARGN})
  _pyro_sdk_component(${C_INCLUDE} _component)
  # Paths relative to the file itself, so that `cmake --install --prefix` anywhere gives a working file.
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  else()
    file(RELATIVE_PATH _up /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
    string(REGEX REPLACE "/$" "" _up "${_up}")
    set(PC_PREFIX "\${pcfiledir}/${_up}")
  endif()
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
  set(_pc ${CMAKE_BINARY_DIR}/pkgconfig/${name}.pc)
  configure_file(${PYRO_SDK_TEMPLATES}/sdk.pc.in ${_pc} @ONLY)
  install(FILES ${_pc} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT ${_component})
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

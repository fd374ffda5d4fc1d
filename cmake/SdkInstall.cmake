# Installing the SDKs for other programs: `cmake --install build/<preset> --prefix <prefix>` puts under the prefix
#
#   include/<package>/              the package's public headers (its pkg-config Cflags point here)
#   <libdir>/lib*.so                the shared libraries, run path $ORIGIN
#   <libdir>/*.qvp                  the plug-ins, beside the libraries
#   <libdir>/pkgconfig/<name>.pc    one pkg-config file per library set (relocatable: paths from ${pcfiledir})
#   <libdir>/cmake/<package>/       <package>Config.cmake, its version file and the targets <package>::<library>
#
# <libdir> is GNUInstallDirs' CMAKE_INSTALL_LIBDIR. The plug-ins sit beside the libraries because the core library's
# loader looks for a bare plug-in name beside the running program first and then hands it to dlopen, which searches
# LD_LIBRARY_PATH, the run path of the library that calls it (the core library's $ORIGIN, that is <libdir>) and the
# system's library folders. A program installed anywhere else therefore finds the installed plug-ins with no setting.
#
# Only the SDK products install: test programs, benchmarks and tools (camsim, mkmodel, drovak-demo, ...) do not.
# A new SDK library joins with the same three calls; the facade, once it is built, does in vistra/CMakeLists.txt:
#   pyro_install_sdk_headers(vistra DIRECTORY include/)
#   pyro_install_sdk_libraries(vistra TARGETS vistra)
#   pyro_install_sdk_pkgconfig(vistra DESCRIPTION "..." VERSION ... LIBS vistra REQUIRES quorvex INCLUDE vistra)
#   pyro_install_sdk_package(vistra VERSION ... DEPENDENCIES quorvex)
# and the install test checks every pkg-config file recorded here.
include_guard(GLOBAL)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(PYRO_SDK_TEMPLATES ${CMAKE_CURRENT_LIST_DIR})

# pyro_install_sdk_headers(<package> DIRECTORY <dir/>... | FILES <file>...)
# Headers go to include/<package>/, sub-folders kept.
function(pyro_install_sdk_headers package)
  cmake_parse_arguments(H "" "" "DIRECTORY;FILES" ${ARGN})
  set(_dest ${CMAKE_INSTALL_INCLUDEDIR}/${package})
  if(H_DIRECTORY)
    install(DIRECTORY ${H_DIRECTORY} DESTINATION ${_dest} FILES_MATCHING PATTERN "*.h")
  endif()
  if(H_FILES)
    install(FILES ${H_FILES} DESTINATION ${_dest})
  endif()
endfunction()

# pyro_install_sdk_libraries(<package> TARGETS <shared library>...)
# The libraries join the package's export set; their installed include folder is include/<package>.
function(pyro_install_sdk_libraries package)
  cmake_parse_arguments(L "" "" "TARGETS" ${ARGN})
  foreach(t IN LISTS L_TARGETS)
    target_include_directories(${t} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/${package}>)
  endforeach()
  install(TARGETS ${L_TARGETS} EXPORT ${package}Targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# pyro_install_sdk_plugins(TARGETS <module>...)
# Plug-ins beside the libraries (see above); they are loaded by name, never linked, so they are not exported.
function(pyro_install_sdk_plugins)
  cmake_parse_arguments(P "" "" "TARGETS" ${ARGN})
  install(TARGETS ${P_TARGETS} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

# pyro_install_sdk_pkgconfig(<name> DESCRIPTION <text> VERSION <v> LIBS <library name>... INCLUDE <subfolder>
#                            [REQUIRES <pc module>...] [PLUGINS])
# PLUGINS adds the variable plugindir (the folder of the installed plug-ins).
function(pyro_install_sdk_pkgconfig name)
  cmake_parse_arguments(C "PLUGINS" "DESCRIPTION;VERSION;INCLUDE" "LIBS;REQUIRES" ${ARGN})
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
    set(PC_EXTRA_VARIABLES "plugindir=\${libdir}\n")
  endif()
  set(_pc ${CMAKE_BINARY_DIR}/pkgconfig/${name}.pc)
  configure_file(${PYRO_SDK_TEMPLATES}/sdk.pc.in ${_pc} @ONLY)
  install(FILES ${_pc} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  set_property(GLOBAL APPEND PROPERTY PYRO_SDK_PKGCONFIG_MODULES ${name})
endfunction()

# pyro_install_sdk_package(<package> VERSION <v> [DEPENDENCIES <find_package name>...])
# <package>Config.cmake: finds the dependencies of the exported targets, then defines <package>::<library> and
# <package>_PLUGIN_DIR.
function(pyro_install_sdk_package package)
  cmake_parse_arguments(K "" "VERSION" "DEPENDENCIES" ${ARGN})
  set(_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${package})
  set(_out ${CMAKE_BINARY_DIR}/cmake-package/${package})
  set(PYRO_PACKAGE ${package})
  set(PYRO_PACKAGE_DEPENDENCIES "")
  foreach(dep IN LISTS K_DEPENDENCIES)
    string(APPEND PYRO_PACKAGE_DEPENDENCIES "find_dependency(${dep})\n")
  endforeach()
  configure_package_config_file(${PYRO_SDK_TEMPLATES}/SdkConfig.cmake.in ${_out}/${package}Config.cmake
                                INSTALL_DESTINATION ${_dir} PATH_VARS CMAKE_INSTALL_LIBDIR)
  write_basic_package_version_file(${_out}/${package}ConfigVersion.cmake VERSION ${K_VERSION}
                                   COMPATIBILITY SameMajorVersion)
  install(EXPORT ${package}Targets NAMESPACE ${package}:: DESTINATION ${_dir})
  install(FILES ${_out}/${package}Config.cmake ${_out}/${package}ConfigVersion.cmake DESTINATION ${_dir})
  set_property(GLOBAL APPEND PROPERTY PYRO_SDK_CMAKE_PACKAGES ${package})
endfunction()

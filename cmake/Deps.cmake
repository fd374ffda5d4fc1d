# Every third-party package the system uses, found once for the whole tree (GLOBAL so every folder sees them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

find_package(OpenSSL 3 REQUIRED)                 # OpenSSL::Crypto
find_package(ZLIB REQUIRED)                      # ZLIB::ZLIB

# Qt 5.15 for the desktop program (AUTOMOC/UIC/RCC are switched on per target).
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network Sql SerialPort Test LinguistTools)

find_package(fmt 9 REQUIRED)
find_package(spdlog 1.10 REQUIRED)
pkg_check_modules(OPENH264 REQUIRED IMPORTED_TARGET GLOBAL openh264>=2.3)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET GLOBAL alsa)
pkg_check_modules(GST REQUIRED IMPORTED_TARGET GLOBAL gstreamer-1.0 gstreamer-app-1.0 gstreamer-video-1.0)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET GLOBAL libarchive)
pkg_check_modules(OPENBLAS REQUIRED IMPORTED_TARGET GLOBAL openblas)
# The desktop program's HTTP client (libcurl4-openssl-dev: its TLS is OpenSSL's, whose hooks the client uses).
pkg_check_modules(LIBCURL REQUIRED IMPORTED_TARGET GLOBAL libcurl>=7.85)

find_path(LIBYUV_INCLUDE_DIR libyuv.h REQUIRED)
find_library(LIBYUV_LIBRARY yuv REQUIRED)
add_library(libyuv::libyuv UNKNOWN IMPORTED GLOBAL)
set_target_properties(libyuv::libyuv PROPERTIES IMPORTED_LOCATION "${LIBYUV_LIBRARY}"
                      INTERFACE_INCLUDE_DIRECTORIES "${LIBYUV_INCLUDE_DIR}")

find_package(JPEG REQUIRED)                      # JPEG::JPEG, 8-bit (libjpeg-turbo)

# 12-bit IJG build shipped by gdcm. Its jpeglib.h must never share an include path with libjpeg-turbo's.
find_path(GDCMJPEG12_INCLUDE_DIR mangle_jpeg12bits.h PATH_SUFFIXES gdcm-3.0/gdcmjpeg/12 REQUIRED)
find_library(GDCMJPEG12_LIBRARY gdcmjpeg12 REQUIRED)
add_library(pyro::jpeg12 UNKNOWN IMPORTED GLOBAL)
set_target_properties(pyro::jpeg12 PROPERTIES IMPORTED_LOCATION "${GDCMJPEG12_LIBRARY}"
                      INTERFACE_INCLUDE_DIRECTORIES "${GDCMJPEG12_INCLUDE_DIR};${GDCMJPEG12_INCLUDE_DIR}/..")

find_package(Eigen3 3.4 REQUIRED NO_MODULE)      # Eigen3::Eigen
find_package(RapidJSON 1.1 REQUIRED)             # header-only, default include folder
find_path(JSMN_INCLUDE_DIR jsmn.h REQUIRED)
find_path(HNSWLIB_INCLUDE_DIR hnswlib/hnswlib.h REQUIRED)
find_package(Protobuf 3.21 REQUIRED)             # protobuf::libprotobuf, protobuf_generate()

# OpenCV from the per-module packages (OpenCVConfig.cmake ships only in the huge libopencv-dev).
find_path(OpenCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
foreach(m core imgproc dnn)
  find_library(OpenCV_${m}_LIBRARY opencv_${m} REQUIRED)
  add_library(opencv::${m} UNKNOWN IMPORTED GLOBAL)
  set_target_properties(opencv::${m} PROPERTIES IMPORTED_LOCATION "${OpenCV_${m}_LIBRARY}"
                        INTERFACE_INCLUDE_DIRECTORIES "${OpenCV_INCLUDE_DIR}")
endforeach()

# Image codecs, for the test codec plug-ins only (libopencv-imgcodecs-dev).
find_library(OpenCV_imgcodecs_LIBRARY opencv_imgcodecs REQUIRED)
add_library(opencv::imgcodecs UNKNOWN IMPORTED GLOBAL)
set_target_properties(opencv::imgcodecs PROPERTIES IMPORTED_LOCATION "${OpenCV_imgcodecs_LIBRARY}"
                      INTERFACE_INCLUDE_DIRECTORIES "${OpenCV_INCLUDE_DIR}")

find_package(GTest 1.12 REQUIRED)                # GTest::gtest GTest::gmock GTest::gtest_main
find_package(benchmark REQUIRED)                 # benchmark::benchmark

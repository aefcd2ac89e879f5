# korvane_opencv: OpenCV's core, imgproc, imgcodecs, dnn and objdetect modules. Debian's per-module
# -dev packages ship neither opencv4.pc nor OpenCVConfig.cmake (those come with the libopencv-dev
# bundle), so fall back to the libraries and headers themselves. Headers are SYSTEM includes: they
# are not clean under C++20 warnings.
if(NOT TARGET korvane_opencv)
  add_library(korvane_opencv INTERFACE)
  pkg_check_modules(OPENCV4 QUIET IMPORTED_TARGET GLOBAL opencv4)
  if(OPENCV4_FOUND)
    target_link_libraries(korvane_opencv INTERFACE PkgConfig::OPENCV4)
    target_include_directories(korvane_opencv SYSTEM INTERFACE ${OPENCV4_INCLUDE_DIRS})
  else()
    find_path(KORVANE_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
    target_include_directories(korvane_opencv SYSTEM INTERFACE ${KORVANE_OPENCV_INCLUDE_DIR})
    foreach(module core imgproc imgcodecs dnn objdetect)
      find_library(KORVANE_OPENCV_${module} opencv_${module} REQUIRED)
      target_link_libraries(korvane_opencv INTERFACE ${KORVANE_OPENCV_${module}})
    endforeach()
  endif()
endif()

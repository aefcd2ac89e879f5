# korvane_opencv: OpenCV's core, imgproc, dnn and objdetect modules. Debian's per-module -dev
# packages ship neither opencv4.pc nor OpenCVConfig.cmake (those come with the libopencv-dev
# bundle), so fall back to the libraries and headers themselves. Headers are SYSTEM includes: they
# are not clean under C++20 warnings. Not the image codecs module: pictures are read and written
# by platform/image/codecs.h, and that module would load some sixty libraries into every process.
if(NOT TARGET korvane_opencv)
  add_library(korvane_opencv INTERFACE)
  find_path(KORVANE_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
  target_include_directories(korvane_opencv SYSTEM INTERFACE ${KORVANE_OPENCV_INCLUDE_DIR})
  foreach(module core imgproc dnn objdetect)
    find_library(KORVANE_OPENCV_${module} opencv_${module} REQUIRED)
    target_link_libraries(korvane_opencv INTERFACE ${KORVANE_OPENCV_${module}})
  endforeach()
endif()

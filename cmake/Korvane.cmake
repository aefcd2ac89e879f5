# Helpers shared by every folder of the build.

set(KORVANE_WARNINGS -Wall -Wextra)

# korvane_library(NAME <target> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A static library whose headers are included from the repository root
# ("platform/dispatch/queue.h", "app/core/config.h").
function(korvane_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    # Every .cpp below the folder belongs to the library.
    file(GLOB_RECURSE ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
  target_include_directories(${ARG_NAME} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${ARG_NAME} PRIVATE ${KORVANE_WARNINGS})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  target_compile_definitions(${ARG_NAME} PUBLIC
    KORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KORVANE_VERSION="${PROJECT_VERSION}")
  string(FIND "${ARG_NAME}" "platform_" is_platform)
  if(is_platform EQUAL 0)
    set_property(GLOBAL APPEND PROPERTY KORVANE_PLATFORM_LIBRARIES ${ARG_NAME})
  endif()
endfunction()

# Adds every direct child folder of DIR that has a CMakeLists.txt.
function(korvane_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Test discovery. Every tests/**/<name>_test.cpp names its CTest label in a line
#   // ctest-label: <label>
# Files of one folder and one label make one GoogleTest program, linked against the app,
# every platform layer and tests/support; each test in it carries the label.
function(korvane_discover_tests dir)
  include(GoogleTest)
  file(GLOB_RECURSE test_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*_test.cpp)
  list(SORT test_files)
  set(groups "")
  foreach(test_file ${test_files})
    file(STRINGS ${test_file} label_line REGEX "^// ctest-label: [a-z0-9_-]+" LIMIT_COUNT 1)
    if(NOT label_line)
      message(FATAL_ERROR "${test_file} has no '// ctest-label: <label>' line")
    endif()
    string(REGEX REPLACE "^// ctest-label: ([a-z0-9_-]+).*" "\\1" label "${label_line}")
    get_filename_component(folder ${test_file} DIRECTORY)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/${dir} ${folder})
    string(REPLACE "/" "_" group "${rel}")
    set(folder_key "${group}")
    set(group "test_${group}_${label}")
    set(rel_${group} "${folder_key}")
    list(APPEND groups ${group})
    set_property(GLOBAL APPEND PROPERTY ${group}_SOURCES ${test_file})
    set_property(GLOBAL PROPERTY ${group}_LABEL ${label})
  endforeach()
  list(REMOVE_DUPLICATES groups)
  get_property(platform_libraries GLOBAL PROPERTY KORVANE_PLATFORM_LIBRARIES)
  set(pch_owner "")
  foreach(group ${groups})
    get_property(sources GLOBAL PROPERTY ${group}_SOURCES)
    get_property(label GLOBAL PROPERTY ${group}_LABEL)
    add_executable(${group} ${sources})
    target_compile_options(${group} PRIVATE ${KORVANE_WARNINGS})
    target_include_directories(${group} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${group} PRIVATE korvane_test_support korvane_app ${platform_libraries} GTest::gmock)
    # A folder may ask for more: KORVANE_TEST_LINKS_<folder with "_" for "/"> (the recorder's
    # tests link its library this way).
    get_property(extra_links GLOBAL PROPERTY KORVANE_TEST_LINKS_${rel_${group}})
    if(extra_links)
      target_link_libraries(${group} PRIVATE ${extra_links})
    endif()
    # Every test program has the same flags, so one precompiled header of the heavy common
    # headers serves them all.
    if(pch_owner STREQUAL "")
      target_precompile_headers(${group} PRIVATE
        <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>
        <atomic> <chrono> <filesystem> <functional> <map> <memory> <mutex> <optional> <string> <thread> <vector>)
      set(pch_owner ${group})
    else()
      target_precompile_headers(${group} REUSE_FROM ${pch_owner})
    endif()
    gtest_discover_tests(${group}
      PROPERTIES LABELS ${label} TIMEOUT 300
      DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()

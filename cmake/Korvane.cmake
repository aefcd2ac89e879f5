# Helpers shared by every folder of the build.

set(KORVANE_WARNINGS -Wall -Wextra)

# Unity builds: every target compiles its sources in batches, each batch one translation unit,
# so the headers, templates and inline functions they share are compiled once per batch instead
# of once per file. A fresh build (CI, a new worktree) costs about half as much CPU. It holds for
# every target made after this point, libraries, test programs and programs alike, with no
# CMake per file. What it asks of a source: names at namespace scope that only the file uses
# go in an anonymous namespace whose names do not clash with another file's of the same target
# (a clash fails the build, it never links the wrong one), and no `using namespace` at file
# scope in a header. -DKORVANE_UNITY_BUILD=OFF builds file by file (to check a single file).
option(KORVANE_UNITY_BUILD "Compile each target's sources in batches (unity build)" ON)
set(CMAKE_UNITY_BUILD ${KORVANE_UNITY_BUILD})
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
if(KORVANE_UNITY_BUILD)
  # g++ warns when a class outside the main file has a field of an anonymous-namespace type,
  # which in a batch is every source's private Impl; the file-by-file build still checks it.
  list(APPEND KORVANE_WARNINGS -Wno-subobject-linkage)
endif()

# ccache, when the machine has it: every worktree and clean build reuses the objects another one
# compiled. CI's fresh machine has none and compiles as before.
find_program(KORVANE_CCACHE ccache)
if(KORVANE_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KORVANE_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${KORVANE_CCACHE})
endif()

# The linker: lld when the compiler can use it (scripts/setup installs it). Every test program
# links the libraries it tests; lld does that in a fraction of the time of the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld KORVANE_HAVE_LLD)
if(KORVANE_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Test code (test programs and their support libraries) is
# compiled with -O1 in the default Release build: it compiles faster and the work it tests
# runs in the libraries, which keep -O2. Empty for other build types.
set(KORVANE_TEST_OPTIONS "")
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(KORVANE_TEST_OPTIONS -O1)
endif()

# Libraries are position-independent (the recorder links layers into a shared library); test
# programs are executables and keep the compiler's default.
# There is no precompiled header: with unity builds it no longer paid (a fresh build without one
# took about 5 % less CPU), and every file compiles the same in any checkout, so ccache shares
# objects between worktrees.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# --- Layers and their include roots ------------------------------------------------------
#
# There is no repository-wide include folder. Every library gets an include root of its own
# in the build tree, <build>/include/<target>/, holding one link named after its source folder
# ("platform/storage" -> <source>/platform/storage). The root is a PUBLIC include folder of the
# library, so a target sees "platform/storage/files.h" only when it links platform_storage,
# directly or through a layer that declares it PUBLIC. Including a layer that is not declared
# fails to compile ("No such file or directory"); tests/layering shows it.
#
# A new layer (platform/<name>, or a library beside app/ such as recorder/) declares itself in
# its folder's CMakeLists.txt and lists the layers it uses; nothing else needs an edit:
#
#   korvane_library(NAME platform_ui
#     DEPS platform_base platform_image          # layers (and packages) its headers use
#     PRIVATE_DEPS PkgConfig::SDL2)              # what only its .cpp files use
#
# DEPS are the layers below it that its headers or sources include; PRIVATE_DEPS are libraries
# only its sources use. SHARED makes a shared library (the recorder), HEADER_ONLY an interface
# library (templates only). INTERNAL marks a platform library that only layers link, PRIVATE
# (the FFmpeg glue, platform/ffmpeg): the app does not take it with the other layers. A target made some other way gets its root with
# korvane_include_root(<target> <folder>). A test folder tests/<folder>/ links the library whose
# source folder is <folder> (the longest one that matches), see korvane_discover_tests.
#
# A root holds the library's public headers and nothing else:
# - a sub-folder with a CMakeLists.txt of its own is another library (platform/ui/media sits
#   above platform_ui, platform/ui/draw below it) and is left out of the root of the folder
#   around it, so platform_ui does not see "platform/ui/media/player.h" unless it links
#   platform_ui_media;
# - PRIVATE_FOLDERS names sub-folders of backend headers (platform/scene/render,
#   platform/media/detail) that only the library's own sources and its tests include: they are
#   in a second root, <build>/include-private/<target>/, which is a PRIVATE include folder.
# Such a root is a folder of links, one for each entry of the source folder it keeps; a library
# with neither gets one link for its whole folder.
function(korvane_include_root target folder)
  cmake_parse_arguments(ARG "" "" "PRIVATE_FOLDERS" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  set(private_root ${CMAKE_BINARY_DIR}/include-private/${target})
  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/${folder}
    ${CMAKE_SOURCE_DIR}/${folder}/*)
  set(public_entries "")
  set(split FALSE)
  foreach(entry ${entries})
    if(entry IN_LIST ARG_PRIVATE_FOLDERS)
      set(split TRUE)
    elseif(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${folder}/${entry}
           AND EXISTS ${CMAKE_SOURCE_DIR}/${folder}/${entry}/CMakeLists.txt)
      set(split TRUE)
    else()
      list(APPEND public_entries ${entry})
    endif()
  endforeach()
  if(split)
    _korvane_link_entries(${root}/${folder} ${folder} "${public_entries}")
    if(ARG_PRIVATE_FOLDERS)
      _korvane_link_entries(${private_root}/${folder} ${folder} "${ARG_PRIVATE_FOLDERS}")
      target_include_directories(${target} PRIVATE ${private_root})
      set_property(GLOBAL PROPERTY KORVANE_PRIVATE_ROOT_${target} ${private_root})
    endif()
  else()
    get_filename_component(link_parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${link_parent})
    if(IS_DIRECTORY ${root}/${folder} AND NOT IS_SYMLINK ${root}/${folder})
      file(REMOVE_RECURSE ${root}/${folder})
    endif()
    if(NOT IS_SYMLINK ${root}/${folder})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
  string(REPLACE "/" "_" key "${folder}")
  set_property(GLOBAL PROPERTY KORVANE_FOLDER_TARGET_${key} ${target})
endfunction()

# A folder <dir> of links to the entries <entries> of the source folder <folder>, and no other.
function(_korvane_link_entries dir folder entries)
  if(IS_SYMLINK ${dir})
    file(REMOVE ${dir})
  endif()
  file(MAKE_DIRECTORY ${dir})
  file(GLOB present RELATIVE ${dir} ${dir}/*)
  foreach(entry ${present})
    if(NOT entry IN_LIST entries)
      file(REMOVE ${dir}/${entry})
    endif()
  endforeach()
  foreach(entry ${entries})
    if(NOT IS_SYMLINK ${dir}/${entry})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder}/${entry} ${dir}/${entry} SYMBOLIC)
    endif()
  endforeach()
endfunction()

# korvane_include_root_except(<target> <folder> EXCLUDE <sub-folder>...)
# Like korvane_include_root, with the named sub-folders left out of <root>/<folder>: the app's
# models see app/dance/*.h but not app/dance/screens/, which belongs to the library above
# them. The folder is watched: a new file in it reconfigures the build and gets its link; a
# link whose entry is gone is removed.
function(korvane_include_root_except target folder)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/${folder}
       ${CMAKE_SOURCE_DIR}/${folder}/*)
  list(REMOVE_ITEM entries ${ARG_EXCLUDE})
  _korvane_link_entries(${root}/${folder} ${folder} "${entries}")
  target_include_directories(${target} PUBLIC ${root})
  string(REPLACE "/" "_" key "${folder}")
  set_property(GLOBAL PROPERTY KORVANE_FOLDER_TARGET_${key} ${target})
endfunction()

# korvane_library(NAME <target> [SHARED|HEADER_ONLY] [INTERNAL] [SOURCES ...] [DEPS ...]
#                 [PRIVATE_DEPS ...] [PRIVATE_FOLDERS ...])
# A library of the folder it is declared in; headers are included by their path from the
# repository root ("platform/dispatch/queue.h", "app/core/config.h").
function(korvane_library)
  cmake_parse_arguments(ARG "SHARED;HEADER_ONLY;INTERNAL" "NAME"
    "SOURCES;DEPS;PRIVATE_DEPS;PRIVATE_FOLDERS" ${ARGN})
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_HEADER_ONLY)
    add_library(${ARG_NAME} INTERFACE)
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPS})
  else()
    if(NOT ARG_SOURCES)
      # Every .cpp below the folder belongs to the library.
      file(GLOB_RECURSE ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    endif()
    if(ARG_SHARED)
      add_library(${ARG_NAME} SHARED ${ARG_SOURCES})
    else()
      add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
    endif()
    target_compile_options(${ARG_NAME} PRIVATE ${KORVANE_WARNINGS})
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  endif()
  korvane_include_root(${ARG_NAME} ${folder} PRIVATE_FOLDERS ${ARG_PRIVATE_FOLDERS})
  string(FIND "${ARG_NAME}" "platform_" is_platform)
  if(is_platform EQUAL 0 AND NOT ARG_INTERNAL)
    set_property(GLOBAL APPEND PROPERTY KORVANE_PLATFORM_LIBRARIES ${ARG_NAME})
  endif()
endfunction()

# korvane_build_info: the generated header "korvane_build_info.h" with KORVANE_SOURCE_DIR and
# KORVANE_VERSION. Only the few files that include it are rebuilt when either changes, and
# every other file compiles the same in any checkout (ccache shares them).
function(korvane_build_info)
  set(dir ${CMAKE_BINARY_DIR}/include/korvane_build_info)
  file(CONFIGURE OUTPUT ${dir}/korvane_build_info.h CONTENT [[
#pragma once
// Generated by CMake (cmake/Korvane.cmake): where this build's sources are, and its version.
#define KORVANE_SOURCE_DIR "@CMAKE_SOURCE_DIR@"
#define KORVANE_VERSION "@PROJECT_VERSION@"
]] @ONLY)
  add_library(korvane_build_info INTERFACE)
  target_include_directories(korvane_build_info INTERFACE ${dir})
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

# The library a test folder tests: the one declared in the longest source folder that the
# test folder's path (below tests/) starts with: tests/platform/scene -> platform_scene,
# tests/app/dance/references -> korvane_app_models, tests/app/dance/screens -> korvane_app_screens.
function(korvane_tested_library rel out)
  string(REPLACE "/" ";" parts "${rel}")
  set(key "")
  set(found "")
  foreach(part ${parts})
    if(key STREQUAL "")
      set(key ${part})
    else()
      set(key ${key}_${part})
    endif()
    get_property(target GLOBAL PROPERTY KORVANE_FOLDER_TARGET_${key})
    if(target)
      set(found ${target})
      set(found_key ${key})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
  set(${out}_KEY ${found_key} PARENT_SCOPE)
endfunction()

# Test discovery. Every tests/**/<name>_test.cpp names its CTest label in a line
#   // ctest-label: <label>
# Files of one folder and one label make one GoogleTest program; each test in it carries the
# label. A program links only what it tests: the library of its folder (korvane_tested_library)
# and the test support for it: korvane_test_support_<key> when tests/support declares one for
# that folder (korvane_test_support_app, korvane_test_support_platform_scene), else the
# platform-level korvane_test_support; and the entry korvane_test_main_<key>, else
# korvane_test_main. A folder may ask for more, or for something else than a library named
# after it: the global property KORVANE_TEST_LINKS_<folder below tests/, "_" for "/">
#   set_property(GLOBAL PROPERTY KORVANE_TEST_LINKS_recorder qv7recorder)
# and for programs its tests start, built before them: KORVANE_TEST_PROGRAMS_<folder>
#   set_property(GLOBAL APPEND PROPERTY KORVANE_TEST_PROGRAMS_app_ui ui-kit-demo)
#
# CTest ends a test that runs longer than its time-out: 300 s, the last guard against a hang
# (the tests' own waits give up when their work stops advancing). A test whose work is long
# (several runs of a program, whole sessions in a window) gives its own, in seconds, on the
# line just above it (cmake/TestTimeouts.cmake reads them each time the program is linked):
#   // ctest-timeout: 900
#   TEST(EndProcess, AProgramEndingWhileDetectionsRunEndsCleanly) {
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
    set(group "test_${group}_${label}")
    list(APPEND groups ${group})
    set_property(GLOBAL APPEND PROPERTY ${group}_SOURCES ${test_file})
    set_property(GLOBAL PROPERTY ${group}_LABEL ${label})
    set_property(GLOBAL PROPERTY ${group}_FOLDER ${rel})
  endforeach()
  list(REMOVE_DUPLICATES groups)
  # Test programs are executables, built with the compiler's default (position-independent
  # executable) code.
  set(CMAKE_POSITION_INDEPENDENT_CODE OFF)
  foreach(group ${groups})
    get_property(sources GLOBAL PROPERTY ${group}_SOURCES)
    get_property(label GLOBAL PROPERTY ${group}_LABEL)
    get_property(rel GLOBAL PROPERTY ${group}_FOLDER)
    korvane_tested_library(${rel} tested)
    string(REPLACE "/" "_" rel_key "${rel}")
    get_property(extra_links GLOBAL PROPERTY KORVANE_TEST_LINKS_${rel_key})
    if(NOT tested AND NOT extra_links)
      message(FATAL_ERROR "${dir}/${rel}: no library is declared in a folder named like it "
                          "and no KORVANE_TEST_LINKS_${rel_key} says what its tests link")
    endif()
    # The support and entry of the nearest folder that has them: tests/app/dance/screens
    # (korvane_app_screens) takes the app's, korvane_test_support_app.
    set(support korvane_test_support)
    set(entry korvane_test_main)
    set(prefix "${tested_KEY}")
    while(prefix)
      if(support STREQUAL "korvane_test_support" AND TARGET korvane_test_support_${prefix})
        set(support korvane_test_support_${prefix})
      endif()
      if(entry STREQUAL "korvane_test_main" AND TARGET korvane_test_main_${prefix})
        set(entry korvane_test_main_${prefix})
      endif()
      string(FIND "${prefix}" "_" cut REVERSE)
      if(cut EQUAL -1)
        set(prefix "")
      else()
        string(SUBSTRING "${prefix}" 0 ${cut} prefix)
      endif()
    endwhile()
    add_executable(${group} ${sources})
    target_compile_options(${group} PRIVATE ${KORVANE_WARNINGS} ${KORVANE_TEST_OPTIONS})
    target_link_libraries(${group} PRIVATE ${entry} ${tested} ${support} korvane_build_info GTest::gmock)
    if(extra_links)
      target_link_libraries(${group} PRIVATE ${extra_links})
    endif()
    # A library's tests see its backend headers too.
    get_property(private_root GLOBAL PROPERTY KORVANE_PRIVATE_ROOT_${tested})
    if(private_root)
      target_include_directories(${group} PRIVATE ${private_root})
    endif()
    get_property(programs GLOBAL PROPERTY KORVANE_TEST_PROGRAMS_${rel_key})
    if(programs)
      add_dependencies(${group} ${programs})
    endif()
    gtest_discover_tests(${group}
      PROPERTIES LABELS ${label} TIMEOUT 300
      DISCOVERY_TIMEOUT 60)
    # Read after the tests are discovered: the longer time-outs some of them give.
    set(timeouts ${CMAKE_CURRENT_BINARY_DIR}/${group}_timeouts.cmake)
    if(NOT EXISTS ${timeouts})
      file(WRITE ${timeouts} "")
    endif()
    add_custom_command(TARGET ${group} POST_BUILD
      COMMAND ${CMAKE_COMMAND} "-DSOURCES=${sources}" -DOUTPUT=${timeouts}
              -P ${CMAKE_SOURCE_DIR}/cmake/TestTimeouts.cmake
      VERBATIM)
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${timeouts})
  endforeach()
endfunction()

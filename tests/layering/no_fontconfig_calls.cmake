cmake_minimum_required(VERSION 3.25)
# Our code reaches fontconfig only through Pango: no source of ours includes fontconfig's
# headers or calls its functions. LeakSanitizer's suppressions name fontconfig as a whole
# (tools/sanitizers/lsan.supp: the elements of its patterns are held by an offset and look
# leaked), so a pattern or font set of ours never destroyed would leak unseen there.
#
#   cmake -DSOURCE_DIR=<repository> -P no_fontconfig_calls.cmake
#
# Comments are left out.
set(use [=[(#[ \t]*include[ \t]*[<"]fontconfig/|[^A-Za-z0-9_]Fc[A-Z][A-Za-z0-9]*[ \t]*\()]=])

# Each form, as it would be written, must be found: the probe is not blind.
foreach(sample
    "#include <fontconfig/fontconfig.h>"
    "    FcPattern* pattern = FcPatternCreate();"
    "    FcConfigSubstitute (nullptr, pattern, FcMatchPattern);")
  if(NOT sample MATCHES "${use}")
    message(FATAL_ERROR "the probe does not see the use of fontconfig in: ${sample}")
  endif()
endforeach()

set(found "")
foreach(folder app platform recorder src tests tools bench)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp
       ${SOURCE_DIR}/${folder}/*.c)
  foreach(file ${files})
    file(READ ${file} text)
    string(REGEX REPLACE "//[^\n]*" "" text "${text}")
    string(REGEX MATCHALL "${use}" uses "${text}")
    foreach(match IN LISTS uses)
      file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
      list(APPEND found "${name}: ${match}")
    endforeach()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " lines)
  message(FATAL_ERROR "fontconfig used by our own code, which must go through Pango:\n  ${lines}")
endif()
message(STATUS "no use of fontconfig in our own code")

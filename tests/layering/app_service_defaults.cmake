cmake_minimum_required(VERSION 3.25)
# Below the composition root a class takes its services as arguments: no default argument and
# no fallback for an empty service makes one (a make(), shared(), standard() or
# defaultInstance() call, or a make_shared). Such a default builds a service behind the root's
# back, for the app and for a test that forgot to hand one in alike.
#
#   cmake -DSOURCE_DIR=<repository> -P app_service_defaults.cmake
#
# The composition root (app/composition), the shell (app/core/shell) and the produce command
# (app/cli) compose, and are not read. Comments are left out; a default is found on one line, a
# fallback (`service ? service : Maker::make()`) across lines.
set(space "[ \t\r\n]*")
set(maker [=[([A-Za-z_][A-Za-z0-9_:]*::(make|shared|standard|defaultInstance)\(\)|std::make_shared<[^>;]*>\(\))]=])
set(default_argument "=${space}${maker}${space}[,)]")
set(fallback "\\?[^;?{}]*:${space}${maker}")

# Each kind of default, as it was written, must be found: the probe is not blind.
foreach(sample
    "static std::shared_ptr<Q> make(std::shared_ptr<L> l = L::shared());"
    "explicit V(std::shared_ptr<C> c = nullptr, std::shared_ptr<O> o = std::make_shared<X>());"
    "    : capture_(capture ? std::move(capture) : Capture::make()) {"
    "    store_ = services.store ? services.store\n                            : DataStore::make();")
  if(NOT sample MATCHES "${default_argument}" AND NOT sample MATCHES "${fallback}")
    message(FATAL_ERROR "the probe does not see the default in: ${sample}")
  endif()
endforeach()

file(GLOB_RECURSE files ${SOURCE_DIR}/app/*.h ${SOURCE_DIR}/app/*.cpp)
list(FILTER files EXCLUDE REGEX "/app/(composition|core/shell|cli)/")
set(found "")
foreach(file ${files})
  file(READ ${file} text)
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  string(REGEX MATCHALL "${default_argument}" defaults "${text}")
  string(REGEX MATCHALL "${fallback}" fallbacks "${text}")
  foreach(match IN LISTS defaults fallbacks)
    string(REGEX REPLACE "[ \t\r\n]+" " " match "${match}")
    file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
    list(APPEND found "${name}: ${match}")
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " lines)
  message(FATAL_ERROR "services made by a default below the composition root:\n  ${lines}")
endif()
list(LENGTH files count)
message(STATUS "no service defaults in ${count} files below the composition root")

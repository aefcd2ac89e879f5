cmake_minimum_required(VERSION 3.25)
# Below the composition root a class takes its services as arguments: no default argument and
# no fallback for an empty service makes one (a make(), shared(), standard() or
# defaultInstance() call, a make_shared or a make_unique). Such a default builds a service behind
# the root's back, for the app and for a test that forgot to hand one in alike.
#
#   cmake -DSOURCE_DIR=<repository> -P app_service_defaults.cmake
#
# The composition root (app/composition), the shell (app/core/shell) and the produce command
# (app/cli) compose, and are not read. Comments are left out; a default or a fallback is found
# across lines. A fallback is `service ? service : Maker::make()`, or `if (!service) service =
# Maker::make();` (or `== nullptr`, braces or not), and it is one when:
# - an argument or a `Services` member is filled by any maker;
# - anything, a member too, is filled by a shared instance (shared(), standard(),
#   defaultInstance());
# - a `Services` member is filled by another class's function or instance
#   (`services.detect = Detector::detect`): the real one where the root handed in none.
# Left alone, as no service: a class's own part made on first use (a member, named with a
# trailing underscore, filled by make(), make_shared or make_unique), and a `Services` member
# given a behaviour of the class's own (a lambda on what it was handed, or
# platform::dispatch::mainQueue(), the main loop every class posts to).
set(space "[ \t\r\n]*")
set(shared_instance [=[[A-Za-z_][A-Za-z0-9_:]*::(shared|standard|defaultInstance)\(\)]=])
set(named_maker [=[[A-Za-z_][A-Za-z0-9_:]*::(make|shared|standard|defaultInstance)\(\)]=])
set(maker "(${named_maker}|std::make_(shared|unique)<[^>;]*>\\(\\))")
set(default_argument "=${space}${maker}${space}[,)]")
set(fallback "\\?[^;?{}]*:${space}${maker}")
# `if (!x)` or `if (x == nullptr)`, then `y =` with or without a brace between.
set(target [=[[A-Za-z_][A-Za-z0-9_.>-]*]=])
set(empty "if${space}\\(${space}(!${space}${target}|${target}${space}==${space}nullptr)${space}\\)${space}{?${space}")
# An argument or a `Services` member: no trailing underscore.
set(argument [=[[A-Za-z_]([A-Za-z0-9_.>-]*[A-Za-z0-9])?]=])
set(if_fallback "${empty}${argument}${space}=${space}${maker}")
set(if_shared_fallback "${empty}${target}${space}=${space}${shared_instance}")
set(services_member [=[services_?(\.|->)[A-Za-z0-9_]+]=])
set(class_function [=[(::)?([a-z_][a-z0-9_]*::)*[A-Z][A-Za-z0-9_]*::]=])
set(services_fallback "${empty}${services_member}${space}=${space}${class_function}")
set(probes default_argument fallback if_fallback if_shared_fallback services_fallback)

# Each kind of default, as it was written, must be found: the probe is not blind.
foreach(sample
    "static std::shared_ptr<Q> make(std::shared_ptr<L> l = L::shared());"
    "explicit V(std::shared_ptr<C> c = nullptr, std::shared_ptr<O> o = std::make_shared<X>());"
    "explicit W(std::unique_ptr<C> c = std::make_unique<C>());"
    "    : capture_(capture ? std::move(capture) : Capture::make()) {"
    "    : clock_(clock ? std::move(clock) : std::make_unique<SystemClock>()) {"
    "    store_ = services.store ? services.store\n                            : DataStore::make();"
    "    if (!detectors) detectors = FaceDetector::make();"
    "    if (!x) {\n        x = T::make();\n    }"
    "    if (clock == nullptr) clock = std::make_unique<SystemClock>();"
    "    if (!services.store) services.store = std::make_shared<DataStore>();"
    "    if (!database_) database_ = DocumentDatabase::defaultInstance();"
    "    if (!services.detectFaces) services.detectFaces = VisionDetector::detectFaces;"
    "    if (!services_.detect) {\n        services_.detect = platform::vision::Detector::detect;")
  set(seen FALSE)
  foreach(probe IN LISTS probes)
    if(sample MATCHES "${${probe}}")
      set(seen TRUE)
    endif()
  endforeach()
  if(NOT seen)
    message(FATAL_ERROR "the probe does not see the default in: ${sample}")
  endif()
endforeach()
# Nor does it take an own part, an own behaviour or a comparison for a service default.
foreach(sample
    "    if (!imageView_) imageView_ = std::make_shared<ImageView>();"
    "    if (!cameraNode_) {\n        cameraNode_ = scene::Node::make();"
    "    if (!services_.start) services_.start = [](Model& model) { model.start(); };"
    "    if (!services_.mainQueue) services_.mainQueue = platform::dispatch::mainQueue();"
    "    if (!services.store) services.store == DataStore::make();")
  foreach(probe IN LISTS probes)
    if(sample MATCHES "${${probe}}")
      message(FATAL_ERROR "the probe takes this for a service default: ${sample}")
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE files ${SOURCE_DIR}/app/*.h ${SOURCE_DIR}/app/*.cpp)
list(FILTER files EXCLUDE REGEX "/app/(composition|core/shell|cli)/")
set(found "")
foreach(file ${files})
  file(READ ${file} text)
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  set(matches "")
  foreach(probe IN LISTS probes)
    string(REGEX MATCHALL "${${probe}}" probe_matches "${text}")
    list(APPEND matches ${probe_matches})
  endforeach()
  foreach(match IN LISTS matches)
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

# Script (cmake -P), run after a test program is linked: writes OUTPUT, which CTest reads after
# the program's tests are discovered, with the time-out of each test in SOURCES (a list) that
# gives one on the line just above it:
#   // ctest-timeout: 900
#   TEST(EndProcess, AProgramEndingWhileDetectionsRunEndsCleanly) {
# Only TEST and TEST_F take one: their names are known from the source. A time-out line
# anywhere else stops the build.
set(lines "")
foreach(source ${SOURCES})
  file(READ ${source} text)
  string(REGEX MATCHALL "\n// ctest-timeout:[^\n]*" annotations "\n${text}")
  string(REGEX MATCHALL
    "\n// ctest-timeout: [0-9]+\nTEST(_F)?\\([ \n]*[A-Za-z0-9_]+,[ \n]*[A-Za-z0-9_]+[ \n]*\\)"
    found "\n${text}")
  list(LENGTH annotations annotated)
  list(LENGTH found named)
  if(NOT annotated EQUAL named)
    message(FATAL_ERROR "${source}: a '// ctest-timeout: <seconds>' line stands right above a "
                        "TEST or TEST_F only")
  endif()
  foreach(entry ${found})
    string(REGEX REPLACE
      "^\n// ctest-timeout: ([0-9]+)\nTEST(_F)?\\([ \n]*([A-Za-z0-9_]+),[ \n]*([A-Za-z0-9_]+).*"
      "set_tests_properties([=[\\3.\\4]=] PROPERTIES TIMEOUT \\1)" line "${entry}")
    string(APPEND lines "${line}\n")
  endforeach()
endforeach()
file(WRITE ${OUTPUT} "# The tests of this program that give their own time-out.\n${lines}")

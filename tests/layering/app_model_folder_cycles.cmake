cmake_minimum_required(VERSION 3.25)
# Which folders of the models library include each other both ways. The map
# (docs/architecture.md, "Cycles, as they are") names the pairs that may; any other pair fails.
#
#   cmake -DSOURCE_DIR=<repository> "-DFOLDERS=avatars;capture;..." "-DALLOWED=avatars<->qubo" -P
#
# A folder's files are its own and its sub-folders', but not its screens/ (another library).
set(edges "")
foreach(from ${FOLDERS})
  file(GLOB_RECURSE files ${SOURCE_DIR}/app/${from}/*.h ${SOURCE_DIR}/app/${from}/*.cpp)
  list(FILTER files EXCLUDE REGEX "/app/${from}/screens/")
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^#include \"app/[a-z_]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"app/([a-z_]+)/.*" "\\1" to "${line}")
      string(REGEX MATCH "^#include \"app/[a-z_]+/screens/" into_screens "${line}")
      if(NOT to STREQUAL from AND to IN_LIST FOLDERS AND NOT into_screens)
        list(APPEND edges "${from}->${to}")
      endif()
    endforeach()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES edges)

set(failed "")
foreach(edge ${edges})
  string(REPLACE "->" ";" ends "${edge}")
  list(GET ends 0 a)
  list(GET ends 1 b)
  if("${b}->${a}" IN_LIST edges AND a STRLESS b AND NOT "${a}<->${b}" IN_LIST ALLOWED)
    list(APPEND failed "${a}<->${b}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "models folders that include each other both ways, not in the map: ${failed}")
endif()
message(STATUS "models folder edges: ${edges}")

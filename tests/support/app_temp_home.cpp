// Part of the app tests' entry: every TempHome drops the app's object store container, so
// the next use opens the store in the new home.
#include "app/core/core_data_container.h"
#include "tests/support/temp_home.h"

namespace {

const bool registered = [] {
    korvane::test::TempHome::addReset([] { korvane::resetPersistentContainer(); });
    return true;
}();

}  // namespace

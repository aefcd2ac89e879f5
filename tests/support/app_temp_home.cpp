// Part of the app tests' entry: every TempHome drops the app's object store container, so
// the next use opens the store in the new home, and the service registry, whose services were
// made over the old home (its avatar lists follow the old store), so the next use makes them
// afresh in the new one.
#include "app/composition/service_locator.h"
#include "app/core/core_data_container.h"
#include "tests/support/temp_home.h"

namespace {

const bool registered = [] {
    korvane::test::TempHome::addReset([] {
        korvane::resetPersistentContainer();
        korvane::ServiceLocator::resetSharedForTesting();
    });
    return true;
}();

}  // namespace

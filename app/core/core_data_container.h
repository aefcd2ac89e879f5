#pragma once
// The app's object store: the container named "Korvane" over korvaneObjectModel(), its file
// in the app's data folder. The app delegate owns it; code reaches its view context (main
// loop only) through persistentContainer().viewContext().

#include <string>

#include "platform/base/error.h"
#include "platform/storage/object_store.h"

namespace korvane {

// Loaded on first use. A store that cannot be loaded is unusable set-up: the process stops
// with "Unresolved error <error>, <details>".
platform::storage::PersistentContainer& persistentContainer();
// Drops the container so the next use opens the store in the current folders (tests).
void resetPersistentContainer();

// "Unresolved error <error description>, <details>": how a store failure reads.
std::string unresolvedErrorText(const platform::Error& error);

}  // namespace korvane

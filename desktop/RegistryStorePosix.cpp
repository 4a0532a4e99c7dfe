// The system's registry store on POSIX systems: hive files under the user's
// configuration folder.
#include "desktop/RegistryHive.h"

std::unique_ptr<TRegistryStore> NewSystemRegistryStore() {
  return std::make_unique<TRegHiveStore>(TRegHiveStore::DefaultFolder());
}

/*
 * Opens the store a StoreChoice names: a database wins over a school, a school over a class
 * folder, and with all three empty it fails.
 */
#include "server/open_store.h"

#include "server/folder_store.h"
#include "server/pg_store.h"

namespace server {

namespace {

template <typename Kind>
platform::Result<std::unique_ptr<Store>> asStore(platform::Result<std::unique_ptr<Kind>> opened) {
  // The failure passes through as it is; dereferencing is only for a result that holds a store.
  if (!opened) return opened.failure();
  return std::unique_ptr<Store>(std::move(*opened));
}

}  // namespace

platform::Result<std::unique_ptr<Store>> openStore(const StoreChoice& choice) {
  if (!choice.database.empty()) {
    PgStoreOptions options;
    options.log = choice.log;
    // Already a Store pointer, so asStore is not needed.
    return openPgStore(choice.database, options);
  }
  if (!choice.school.empty()) return asStore(FolderStore::openSchool(choice.school, choice.log));
  if (!choice.dataFolder.empty())
    return asStore(FolderStore::openClass(choice.dataFolder, choice.log));
  return platform::fail("no store is chosen: --data DIR, --school DIR or --database URL");
}

}  // namespace server

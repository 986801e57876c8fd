// The store a server or `fractions school` works through, as it was chosen:
// a class folder (--data), a school's folder (--school), or a district's
// database (--database URL).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/result.h"
#include "server/store.h"

namespace server {

// One of the three, whichever was said last.
struct StoreChoice {
  std::filesystem::path dataFolder;
  std::filesystem::path school;
  std::string database;  // a postgresql:// URL
  // Where the store says what changed while it is used; nowhere when empty.
  std::function<void(const std::string&)> log;
};

// The store chosen, ready: a class folder opened (made when missing), a
// school's book read, a database reached. A failure says why, whole for a
// class folder or a database, and for a school the reason its files cannot
// be read, which each command puts in its own words.
platform::Result<std::unique_ptr<Store>> openStore(const StoreChoice& choice);

}  // namespace server

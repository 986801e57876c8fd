// The browser's store of the lessons' files, as the programs see it: the
// files pass through the module's file system, in the class folder the page
// hands every program, and the store itself is
// platform/browser/scripts/files.js. Built only for the browser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_store.h"

namespace platform {

class ClassFolder;  // platform/class_folder.h

// Each call waits until the browser's store has done its part.
class WebFileStore final : public FileStore {
 public:
  Result<void> recordFileOpened(const std::string& name) override;
  Result<void> recordWritten(const std::string& name, std::int64_t offset,
                             std::string_view bytes) override;
  void recordFileClosed(const std::string& name) override;
  Result<void> fileReplaced(const std::string& name) override;
  Result<void> fileToBeRead(const std::string& name) override;
  Result<void> linesAppended(const std::string& name, std::int64_t offset,
                             std::string_view bytes) override;
  void studentSignedIn(const std::string& key, const std::string& name) override;
};

// Every file the browser keeps for the lessons into `folder`, before the
// first program starts; the names the store is then given are relative to
// it. A failure says why when the browser refuses its store (the page says
// so too), and then nothing is kept.
Result<void> loadStoredFiles(const ClassFolder& folder);

}  // namespace platform

// The C++ side of the browser's store of the lessons' files: the calls of the
// web device's file store and the load before the first program. The store
// itself is platform/browser/scripts/files.js. Built only for the browser.
#include "platform/browser/web_storage.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/browser/page_functions.h"
#include "platform/class_folder.h"
#include "platform/data_folder.h"

namespace platform {

namespace {

// The page's answer to a call of the store: nothing when it was kept, else
// why not, in memory the page allocated.
Result<void> taken(char* message) {
  if (message == nullptr) return {};
  std::string text(message);
  std::free(message);
  return fail(std::move(text));
}

}  // namespace

Result<void> loadStoredFiles(const ClassFolder& folder) {
  return taken(fractions_storage_load_all(folder.path().c_str(), kRecordFileName));
}

Result<void> WebFileStore::recordFileOpened(const std::string& name) {
  return taken(fractions_storage_record_opened(name.c_str()));
}

Result<void> WebFileStore::recordWritten(const std::string& name, std::int64_t offset,
                                         std::string_view bytes) {
  // Exact in a double: record files stay far below 2^53 bytes.
  return taken(fractions_storage_record_written(name.c_str(), static_cast<double>(offset),
                                                reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                static_cast<int>(bytes.size())));
}

void WebFileStore::recordFileClosed(const std::string& name) {
  fractions_storage_record_closed(name.c_str());
}

Result<void> WebFileStore::fileReplaced(const std::string& name) {
  return taken(fractions_storage_file_replaced(name.c_str()));
}

Result<void> WebFileStore::fileToBeRead(const std::string& name) {
  return taken(fractions_storage_file_to_be_read(name.c_str()));
}

Result<void> WebFileStore::linesAppended(const std::string& name, std::int64_t offset,
                                         std::string_view bytes) {
  return taken(fractions_storage_lines_appended(name.c_str(), static_cast<double>(offset),
                                                reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                static_cast<int>(bytes.size())));
}

void WebFileStore::studentSignedIn(const std::string& key, const std::string& name) {
  // As bytes: the texts are code page 437, not UTF-8.
  fractions_storage_student(
      reinterpret_cast<const std::uint8_t*>(key.data()), static_cast<int>(key.size()),
      reinterpret_cast<const std::uint8_t*>(name.data()), static_cast<int>(name.size()));
}

}  // namespace platform

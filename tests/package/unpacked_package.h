// The package the fixture built, unpacked as dpkg would lay it out, into a
// folder of the test's.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/machine.h"

namespace package_test {

// "" once the package is unpacked into `root`, else why not.
inline std::string unpackPackage(const std::filesystem::path& root) {
  const std::vector<std::filesystem::path> debs =
      testing_machine::filesWithExtension(FRACTIONS_PACKAGE_BUILD, ".deb");
  if (debs.size() != 1) return std::string("no package in ") + FRACTIONS_PACKAGE_BUILD;
  const e2e::CommandResult unpacked =
      e2e::runCommand({"dpkg-deb", "-x", debs[0].string(), root.string()});
  return unpacked.status == 0 ? "" : "dpkg-deb -x: " + unpacked.errors;
}

}  // namespace package_test

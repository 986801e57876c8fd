// Which store a test's server keeps its school in: a school's folder, or a
// database on the test's own PostgreSQL (tests/server/test_postgres.h). The
// same tests run against both, value-parametrised:
//
//   INSTANTIATE_TEST_SUITE_P(Stores, SchoolServer,
//                            testing::Values(StoreKind::Folders, StoreKind::Database),
//                            server_test::storeName);
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace server_test {

enum class StoreKind { Folders, Database };

// "Folders" or "Database", for a parametrised test's name.
std::string storeName(const testing::TestParamInfo<StoreKind>& info);

// Why `kind` cannot be had here, for the test's GTEST_SKIP; nothing when it can.
std::optional<std::string> storeMissing(StoreKind kind);

// The arguments of `serve` (and of `fractions school`) that choose the
// store of a test whose own folder is `scratch`: {"--school", DIR} with DIR
// in it, or {"--database", URL} of a fresh database, the same one for every
// call with the same `scratch`. Empty when the store cannot be had.
std::vector<std::string> storeArguments(StoreKind kind, const std::filesystem::path& scratch);

// `fractions school` with the store's arguments, then `words` (as the shell
// takes them), `input` on its standard input and the test's own
// XDG_CONFIG_HOME; its exit status, and what it said in `said`.
int schoolCommand(StoreKind kind, const std::filesystem::path& scratch, const std::string& words,
                  std::string& said, const std::string& input = "");

}  // namespace server_test

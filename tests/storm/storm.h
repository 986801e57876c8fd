// Random key storms: long random key streams typed into every program of the
// table (wiring/program_table.h) on the headless machine, one program after
// another as the real system hands over, with the invariants that must hold
// however the keys fall checked at every key wait and after every run.
//
// Programs are named as they hand over by: "menu", "mixdrill", "sheetgen".
// Every program gets the checks that hold for all (the screen stays in
// bounds, no crash or hang, hand-overs decode and leave alone what is not
// theirs); those the storm knows also have their screens told apart, steered
// and checked on their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kit/shared_block.h"

namespace storm {

// The programs of the table, the lessons in its order and the launcher last:
// the order the storms take them in.
std::vector<std::string> stormedPrograms();

struct StormPlan {
  // The program the storm is about: the others run too, as the hand-overs
  // lead to them, but they are steered back to it quickly.
  std::string focus = "mixdrill";
  long keys = 200000;  // keys typed into the focus program before the storm ends
  std::uint64_t seed = 1;
  // Reading aloud on at every fresh start, each text given to the desktop's
  // voice and its helper process, so that the sanitizers see that path too.
  bool readAloud = false;
};

struct StormReport {
  // Keys typed into each program, and how many times each was started.
  std::map<std::string, long> keys;
  std::map<std::string, long> runs;
  // Times each state of each program's state table was reached, by the names
  // of stateTable(); a state never reached is absent.
  std::map<std::string, long> reached;
  // Every broken invariant, with the screen where it broke; empty when sound.
  std::vector<std::string> faults;
  double virtualSeconds = 0;
};

// The states a storm on `program` must reach, as "program: state".
std::vector<std::string> stateTable(const std::string& program);

// Runs the storm in `dataFolder`, which becomes the current folder for the
// run (the programs keep their files in it) and must be empty.
StormReport runStorm(const StormPlan& plan, const std::filesystem::path& dataFolder);

// The first entry of the block that `program` handed back changed although it
// may not (the launcher's pictures and texts, the student's identity, the
// other programs' entries, a record scratch left filled), or "".
std::string changedEntry(const kit::SharedBlock& given, const kit::SharedBlock& back,
                         const std::string& program);

// What is wrong with the record file `now`, given the file at the last look
// (`before`) and at the start (`seeded`, whose first `foreignRecords` records
// belong to students no storm can type); empty when it is sound. Sound means
// whole records (or the untouched seeded file, whose tail may be a part of
// one), each with a printable key and name and 32 digits, and every record
// there before still in its place, changed at most in the drill's counts.
std::vector<std::string> recordFileFaults(const std::string& seeded, const std::string& before,
                                          const std::string& now, std::size_t foreignRecords);

// Reachability and fault summary, for failure messages and the soak run.
std::string summary(const StormPlan& plan, const StormReport& report);

}  // namespace storm

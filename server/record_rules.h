// The rules of the class's record file as the server's pupils reach it, over
// the file's bytes alone: what a pupil may see of it, which record a pupil
// may write, and how a batch of finished tests changes it. Every store
// applies the same rules, whether its bytes came from a class folder or a
// database's table; only how the bytes are read and kept differs.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/journal.h"

namespace server {

// A pupil as the page signed them in: the student number (the record's key)
// and the name, as typed, in code page 437.
struct Pupil {
  std::string key;
  std::string name;
};

// "" when `pupil` can be signed in; else why not, for the client.
std::string pupilRefusal(const Pupil& pupil);

// An answer for the client: an HTTP status, with a short reason when refused.
struct Outcome {
  int status = 200;
  std::string reason;
};

// `whole` (the record file's whole records) as `pupil` may see it (nullptr:
// no pupil signed in yet): each other pupil's record replaced by one that no
// key and name can match, so that every record keeps its place.
std::string recordsSeenBy(const Pupil* pupil, std::string_view whole);

// Whether `record` may be written as record `number` by `pupil`, by what it
// holds alone: the checks made before the record file is read.
Outcome recordRefusal(const Pupil& pupil, long number, std::string_view record);
// And by the record file's whole records as they are now: only at the
// pupil's own record's place, or appended after the last when they have none.
Outcome placeRefusal(const Pupil& pupil, long number, std::string_view whole);

// A line of the journal as the page sends it, made `pupil`'s result in
// `result`: said to be taken in a browser unless a desktop drill names its
// account and machine; refused when it is no result or not the pupil's.
Outcome resultOfLine(const Pupil& pupil, std::string_view line, kit::TestResult& result);

// Whether `bytes` may be written as user.dat by `pupil`: only their own line,
// as the drill writes it at each test.
Outcome userFileRefusal(const Pupil& pupil, std::string_view bytes);

// What `results`, kept together in the journal, change in `whole` (the
// record file's whole records), each with `newest[i]` as the journal's rule
// decided (kit::planAppend): the pupil's drill counts for their latest test
// only, and a record after the last for a pupil with none, so that a later
// result of theirs in the batch finds it. `whole` is changed to match; the
// records changed come back by number, each once, in the order first changed.
std::vector<std::pair<long, std::string>> keepResults(std::string& whole,
                                                      std::span<const kit::TestResult> results,
                                                      const std::vector<bool>& newest);

}  // namespace server

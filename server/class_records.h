// The class's records as the server's pupils reach them: the record file and
// user.dat in the class folder, read and written
// through a console on the server's device, under the lock a desktop drill
// takes, so that browser pupils and desktop drills share one class folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kit/journal.h"
#include "platform/result.h"
#include "server/class_files.h"
#include "server/kept_together.h"
#include "server/record_rules.h"
#include "server/server_device.h"

namespace server {

class ClassRecords {
 public:
  explicit ClassRecords(platform::ClassFolder& folder) : folder_(folder), device_(folder) {}

  // The record file as `pupil` may see it (nullptr: no pupil signed in yet):
  // its whole records, each other pupil's replaced by a record that no key
  // and name can match, so that every record keeps its place.
  Outcome viewFor(const Pupil* pupil, std::string& bytes);
  // `record` (one whole record) as record `number`, from 1: only a sound
  // record of `pupil`, at their own record's place, or appended after the
  // last when they have none.
  Outcome writeRecord(const Pupil& pupil, long number, std::string_view record);
  // A finished test of `pupil`, one line of the journal (kit/journal.h),
  // as the page sends it: kept in the journal once by its id, and in the
  // pupil's record when it is their latest test; a pupil with no record yet
  // gets one after the last, so that first saves arriving together are all
  // kept. The journal says it was taken in a browser, or on the desktop
  // ("desktop ACCOUNT@HOST") when a desktop drill sent it.
  Outcome keepResult(const Pupil& pupil, std::string_view line);
  // user.dat, which the drill writes at each test: only `pupil`'s own line.
  Outcome writeUserFile(const Pupil& pupil, std::string_view bytes);
  // The class's files as they are now, read under the record file's shared
  // lock, so that no save is half in them.
  platform::Result<ClassFiles> files();
  // Only their times and where they are: what the teacher's list of classes
  // shows, without reading each class's journal.
  platform::Result<ClassFiles> times();
  // The record file, the journal and user.dat replaced whole by `files`,
  // under the record file's lock: the journal and user.dat each written aside
  // and moved into place, then the record file written in place, so that a
  // drill waiting on its lock writes into the new one (a cut write leaves the
  // journal to rebuild it from). A file `files` has none of is removed.
  platform::Result<void> replaceFiles(const ClassFiles& files);

 private:
  // The results that arrived together, kept in one write and one sync each
  // of the journal and the record file, under one hold of the lock.
  void keepTogether(const KeptTogether::Batch& batch);
  void timesInto(ClassFiles& files) const;

  platform::ClassFolder& folder_;
  ServerDevice device_;
  KeptTogether together_;
  // What the server read of the journal (only the writer touches it).
  kit::JournalIndex journal_;
};

}  // namespace server

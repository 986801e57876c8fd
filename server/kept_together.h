// Results that arrive while others are being kept wait, and the next writer
// takes them all in one write: a class finishing a test at once waits for a
// few syncs or commits, not one each. Both stores keep their results so.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "kit/journal.h"
#include "server/record_rules.h"

namespace server {

class KeptTogether {
 public:
  // A result waiting to be kept, and what became of it.
  struct Waiting {
    kit::TestResult result;
    Outcome outcome;
    bool done = false;
  };
  using Batch = std::vector<Waiting*>;

  // Waits until `mine` is kept: by this thread, with whatever else waits
  // then, through `keep`, or by another writer that took it along.
  void keep(Waiting& mine, const std::function<void(const Batch&)>& keep) {
    std::unique_lock held(waitingHeld_);
    waiting_.push_back(&mine);
    while (!mine.done) {
      if (writing_) {
        written_.wait(held);
        continue;
      }
      writing_ = true;
      const Batch batch(waiting_.begin(), waiting_.end());
      waiting_.clear();
      held.unlock();
      keep(batch);
      held.lock();
      for (Waiting* each : batch) each->done = true;
      writing_ = false;
      written_.notify_all();
    }
  }

 private:
  std::mutex waitingHeld_;
  std::condition_variable written_;
  std::deque<Waiting*> waiting_;
  bool writing_ = false;
};

}  // namespace server

#pragma once
#include <functional>
#include <span>
#include <thread>
#include <vector>

#include "formats/line_store.hpp"
#include "line/compute_line.hpp"

namespace tavek {

// The result of one store slot with the values of its row.
struct LineOutcome {
  LineResult result;
  CurrentLine line;
  bool widened = false;  // computed on a profile grid wider than the first (LineWorkspace::widened)
};

// Starts a thread running `work`; throws std::system_error when the system
// cannot start one.
using ThreadStart = std::function<std::thread(std::function<void()> work)>;
std::thread start_thread(std::function<void()> work);

// Computes every record into outcomes[i] (input order), on up to `threads`
// threads, each with its own workspace and frequency caches. Lines are
// independent and no result depends on cache state, so the outcomes are the same
// bit for bit whatever the number of threads. The calling thread is one of them;
// when a thread cannot be started, the lines are computed on those running (down
// to the calling thread alone). Returns the number of threads used.
int compute_lines(std::span<const LineRecord> records, const LineContext& context,
                  std::vector<LineOutcome>& outcomes, int threads, const ThreadStart& start = start_thread);

// Every slot of the store (slots 0..count-1).
inline int compute_lines(const LineStore& store, const LineContext& context, std::vector<LineOutcome>& outcomes,
                         int threads, const ThreadStart& start = start_thread) {
  return compute_lines(std::span<const LineRecord>(store.slots.data(), static_cast<std::size_t>(store.count)),
                       context, outcomes, threads, start);
}

// Threads the run uses: the processors available, at most 8.
int line_threads();

}  // namespace tavek

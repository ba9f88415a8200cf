#include "driver/line_loop.hpp"

#include "driver/limits.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace tavek {

namespace {
constexpr int SLOTS_PER_CHUNK = 512;
}

std::thread start_thread(std::function<void()> work) { return std::thread(std::move(work)); }

int compute_lines(std::span<const LineRecord> records, const LineContext& context,
                  std::vector<LineOutcome>& outcomes, int threads, const ThreadStart& start) {
  const int count = static_cast<int>(records.size());
  outcomes.resize(records.size());
  WeakLineBins weak_line_bins;
  LineContext run_context = context;
  if (context.skip_unreportable && context.physics == Physics::Classic) {  // the bins: the classic physics
    weak_line_bins = build_weak_line_bins(records, context);
    run_context.weak_line_bins = &weak_line_bins;
  }
  std::atomic<int> next_chunk{0};
  auto worker = [&]() {
    ContinuumCaches caches;
    LineWorkspace ws;
    for (;;) {
      const int begin = next_chunk.fetch_add(1) * SLOTS_PER_CHUNK;
      if (begin >= count) return;
      const int end = std::min(begin + SLOTS_PER_CHUNK, count);
      for (int s = begin; s < end; ++s) {
        LineOutcome& out = outcomes[static_cast<std::size_t>(s)];
        out.result = compute_line(records[static_cast<std::size_t>(s)], run_context, out.line, ws, caches);
        out.widened = out.result.computed && ws.widened;
      }
    }
  };
  const int extra = std::clamp(threads, 1, static_cast<int>(limits::THREADS.upper)) - 1;
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(extra));
  for (int t = 0; t < extra && (t + 1) * SLOTS_PER_CHUNK < count; ++t) {
    try {
      pool.push_back(start(worker));
    } catch (const std::system_error&) {
      break;  // the chunks left are taken by the threads already running
    }
  }
  worker();
  for (std::thread& t : pool) t.join();
  return static_cast<int>(pool.size()) + 1;
}

int line_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(n, 1u, 8u));
}

}  // namespace tavek

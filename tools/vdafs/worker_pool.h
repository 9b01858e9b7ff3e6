// Work on many files in worker processes forked once: a file that crashes
// its worker costs that worker, never the run. Results come back in the
// order the tasks were handed out, through a bounded window, so memory does
// not grow with the number of files.
#ifndef VDAFS_WORKER_POOL_H
#define VDAFS_WORKER_POOL_H

#include <charconv>
#include <cstddef>
#include <functional>
#include <string>

namespace vdafs {

struct WorkerPoolCalls {
  /// The next task, false when there is none.
  std::function<bool(std::string& task)> next;
  /// The work on a task, in a worker process; its result.
  std::function<std::string(const std::string& task)> work;
  /// The result of a task whose worker stopped before it answered; `why`
  /// says how it stopped.
  std::function<std::string(const std::string& task, const std::string& why)> lost;
  /// Takes each result, in task order.
  std::function<void(const std::string& task, const std::string& result)> take;
};

/// The window audit and convert-all use: wide enough that one slow file at
/// its head seldom leaves workers idle, a few hundred small rows at most
/// per worker.
constexpr std::size_t rows_window(int jobs) { return jobs < 4 ? 256 : 64 * static_cast<std::size_t>(jobs); }

/// Runs every task `calls.next` gives on `jobs` worker processes; at most
/// `window` tasks are out (handed out and not yet taken) at a time. Where
/// no process can be forked the work is done in this process. With a
/// positive `seconds_per_task`, a worker still on one task after that long
/// is killed and the task lost (said as "took longer than N s"), so that
/// one file cannot stall a run.
void run_in_workers(int jobs, std::size_t window, const WorkerPoolCalls& calls, double seconds_per_task = 0);

/// Why a task that ran out of its `seconds` was lost, as rows say it: the
/// number in its shortest form ("took longer than 1.5 s and was stopped").
/// vda.batch says the same through the Python module.
inline std::string overtime_reason(double seconds) {
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, seconds);
  return "took longer than " + std::string(text, written.ptr) + " s and was stopped";
}

}  // namespace vdafs

#endif

#include "worker_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace vdafs {

namespace {

// A message is its length (8 bytes) and its bytes. Results are rows, far
// below this; a longer length is a broken worker.
constexpr std::uint64_t longest_message = 64u << 20;

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool read_all(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool send_message(int fd, const std::string& text) {
  const std::uint64_t size = text.size();
  return write_all(fd, reinterpret_cast<const char*>(&size), sizeof size) && write_all(fd, text.data(), text.size());
}

bool receive_message(int fd, std::string& text) {
  std::uint64_t size = 0;
  if (!read_all(fd, reinterpret_cast<char*>(&size), sizeof size) || size > longest_message) return false;
  text.resize(static_cast<std::size_t>(size));
  return read_all(fd, text.data(), text.size());
}

struct Worker {
  pid_t pid = -1;
  int tasks = -1;    // the parent writes tasks here
  int results = -1;  // and reads results here
  bool busy = false;
  std::uint64_t number = 0;  // of the task it works on
  std::string task;
  std::chrono::steady_clock::time_point started;  // on that task
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

[[noreturn]] void serve(int tasks, int results, const WorkerPoolCalls& calls) {
  std::string task;
  while (receive_message(tasks, task)) {
    std::string result;
    try {
      result = calls.work(task);
    } catch (...) {
      std::_Exit(3);  // the parent names the task as lost
    }
    if (!send_message(results, result)) std::_Exit(3);
  }
  std::_Exit(0);
}

// Starts a worker; false when no process or pipe can be had.
bool spawn(Worker& w, std::vector<Worker>& all, const WorkerPoolCalls& calls) {
  int to_worker[2], from_worker[2];
  if (::pipe2(to_worker, O_CLOEXEC) != 0) return false;
  if (::pipe2(from_worker, O_CLOEXEC) != 0) {
    ::close(to_worker[0]);
    ::close(to_worker[1]);
    return false;
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    for (int fd : {to_worker[0], to_worker[1], from_worker[0], from_worker[1]}) ::close(fd);
    return false;
  }
  if (pid == 0) {
    // The other workers' pipes stay with the parent, so each worker sees
    // the end of its tasks when the parent closes them.
    for (Worker& other : all) {
      close_fd(other.tasks);
      close_fd(other.results);
    }
    ::close(to_worker[1]);
    ::close(from_worker[0]);
    std::signal(SIGPIPE, SIG_DFL);
    serve(to_worker[0], from_worker[1], calls);
  }
  ::close(to_worker[0]);
  ::close(from_worker[1]);
  w.pid = pid;
  w.tasks = to_worker[1];
  w.results = from_worker[0];
  w.busy = false;
  return true;
}

std::string how_it_stopped(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = ::strsignal(signal);
    return "killed by signal " + std::to_string(signal) + (name ? std::string(" (") + name + ")" : std::string());
  }
  if (WIFEXITED(status)) return "ended with status " + std::to_string(WEXITSTATUS(status));
  return "stopped";
}

// Ends a worker that stopped answering and says how it ended.
std::string retire(Worker& w) {
  close_fd(w.tasks);
  close_fd(w.results);
  int status = 0;
  pid_t ended;
  do ended = ::waitpid(w.pid, &status, 0);
  while (ended < 0 && errno == EINTR);
  w.pid = -1;
  w.busy = false;
  return ended > 0 ? how_it_stopped(status) : "lost";
}

}  // namespace

void run_in_workers(int jobs, std::size_t window, const WorkerPoolCalls& calls, double seconds_per_task) {
  using Clock = std::chrono::steady_clock;
  const bool timed = seconds_per_task > 0 && std::isfinite(seconds_per_task);
  const auto allowed = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(timed ? std::min(seconds_per_task, 1e9) : 0.0));
  if (jobs < 1) jobs = 1;
  if (window < static_cast<std::size_t>(jobs)) window = static_cast<std::size_t>(jobs);
  // A worker that died leaves its pipe closed: a write to it must fail, not
  // end the run.
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);

  std::vector<Worker> workers(static_cast<std::size_t>(jobs));
  std::size_t alive = 0;
  for (Worker& w : workers) alive += spawn(w, workers, calls);

  std::map<std::uint64_t, std::pair<std::string, std::string>> finished;  // number -> task, result
  std::uint64_t handed_out = 0, taken = 0;
  bool tasks_left = true;
  auto take_ready = [&] {
    for (auto it = finished.find(taken); it != finished.end(); it = finished.find(taken)) {
      calls.take(it->second.first, it->second.second);
      finished.erase(it);
      ++taken;
    }
  };

  for (;;) {
    // Hand out tasks to idle workers while the window has room.
    for (Worker& w : workers) {
      if (w.pid < 0 || w.busy || !tasks_left || handed_out - taken >= window) continue;
      std::string task;
      if (!calls.next(task)) {
        tasks_left = false;
        break;
      }
      w.number = handed_out++;
      w.task = std::move(task);
      w.busy = true;
      w.started = Clock::now();
      if (!send_message(w.tasks, w.task)) {
        // Dead before it took the task: the task is lost with it, and a
        // new worker takes its place.
        finished[w.number] = {w.task, calls.lost(w.task, retire(w))};
        --alive;
        if (spawn(w, workers, calls)) ++alive;
      }
    }
    if (alive == 0 && tasks_left) {
      // No process to be had: the work goes on here.
      std::string task;
      while (calls.next(task)) finished[handed_out++] = {task, calls.work(task)};
      tasks_left = false;
    }
    std::vector<pollfd> waiting;
    std::vector<Worker*> owners;
    for (Worker& w : workers) {
      if (w.pid >= 0 && w.busy) {
        waiting.push_back({w.results, POLLIN, 0});
        owners.push_back(&w);
      }
    }
    if (waiting.empty()) {
      take_ready();
      if (!tasks_left || alive == 0) break;
      continue;
    }
    int wait_ms = -1;
    if (timed) {
      auto first_due = Clock::time_point::max();
      for (const Worker* w : owners) first_due = std::min(first_due, w->started + allowed);
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(first_due - Clock::now()).count();
      wait_ms = static_cast<int>(std::clamp<long long>(left, 0, 60 * 1000));
    }
    const int ready = ::poll(waiting.data(), waiting.size(), wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    const auto now = Clock::now();
    for (std::size_t k = 0; k < waiting.size(); ++k) {
      Worker& w = *owners[k];
      const bool overdue = timed && now - w.started >= allowed;
      // Should poll itself fail, every worker it watched is taken as lost.
      if (ready >= 0 && waiting[k].revents == 0 && !overdue) continue;
      std::string result;
      if (ready >= 0 && waiting[k].revents != 0 && receive_message(w.results, result)) {
        finished[w.number] = {std::move(w.task), std::move(result)};
        w.busy = false;
      } else {
        if (ready < 0 || waiting[k].revents == 0) ::kill(w.pid, SIGKILL);
        std::string why = retire(w);
        if (ready >= 0 && waiting[k].revents == 0) why = overtime_reason(seconds_per_task);
        finished[w.number] = {w.task, calls.lost(w.task, why)};
        --alive;
        if (spawn(w, workers, calls)) ++alive;
      }
    }
    take_ready();
  }
  take_ready();
  for (Worker& w : workers) {
    if (w.pid < 0) continue;
    close_fd(w.tasks);  // the end of its tasks
    close_fd(w.results);
    int status = 0;
    while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::sigaction(SIGPIPE, &before, nullptr);
}

}  // namespace vdafs

#include "rtl/CorePool.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

struct TCorePool::TJob {
  const std::function<void(unsigned)>* Body = nullptr;
  unsigned Count = 0;
  int Nice = 0;
  std::atomic<unsigned> Next{0};
  unsigned Tickets = 0;  // helpers still to join; FMutex guards it and the two below
  unsigned Running = 0;  // helpers inside the job
  int CallerCpu = -1;    // where the caller works, as Place chose
  std::exception_ptr Error;
  std::condition_variable Done;
};

namespace {

int CurrentNice() noexcept {
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  return errno == 0 ? nice : 0;
}

}  // namespace

TCorePool& TCorePool::Instance() {
  static TCorePool pool;
  return pool;
}

namespace {

// The cores the process may run on (taskset and cgroups' cpusets narrow them), not all of the
// machine's; empty when they cannot be told.
std::vector<int> UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

// Moves the calling thread to cpu and leaves it free to move on: held to that core alone for as long
// as the move takes, then given back the cores it had, which include the one it is on now.
void MoveTo(int cpu) noexcept {
  cpu_set_t had, one;
  if (pthread_getaffinity_np(pthread_self(), sizeof had, &had) != 0 || !CPU_ISSET(cpu, &had)) return;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0)
    pthread_setaffinity_np(pthread_self(), sizeof had, &had);
}

}  // namespace

TCorePool::TCorePool()
    : FCpuList(UsableCpus()),
      FUsable(FCpuList.empty() ? std::max(1u, std::thread::hardware_concurrency()) : unsigned(FCpuList.size())),
      FOnCpu(FCpuList.empty() ? 0 : std::size_t(FCpuList.back()) + 1),
      FCores(FUsable),
      FMaxThreads(FUsable - 1) {}

int TCorePool::Place(int now) {
  if (now < 0 || std::size_t(now) >= FOnCpu.size()) return -1;
  int cpu = now;
  if (FOnCpu[std::size_t(now)] > 0) {
    const auto free =
        std::find_if(FCpuList.begin(), FCpuList.end(), [&](int c) { return FOnCpu[std::size_t(c)] == 0; });
    if (free != FCpuList.end()) cpu = *free;
  }
  ++FOnCpu[std::size_t(cpu)];
  return cpu;
}

void TCorePool::Leave(int cpu) {
  if (cpu >= 0) --FOnCpu[std::size_t(cpu)];
}

TCorePool::TLimit::TLimit(TCorePool& pool, unsigned cores, unsigned callers)
    : FPool(pool), FCores(std::max(1u, cores)), FThreads(FCores > callers ? FCores - callers : 0) {
  std::lock_guard lock(pool.FMutex);
  pool.FLimits.push_back(this);
  pool.ApplyLimits();
}

TCorePool::TLimit::~TLimit() {
  std::lock_guard lock(FPool.FMutex);
  std::erase(FPool.FLimits, this);
  FPool.ApplyLimits();
}

void TCorePool::ApplyLimits() {
  unsigned cores = FUsable, threads = FUsable - 1;
  for (const TLimit* limit : FLimits) {
    cores = std::min(cores, limit->FCores);
    threads = std::min(threads, limit->FThreads);
  }
  FCores = cores;
  FMaxThreads = threads;
}

TCorePool::~TCorePool() {
  {
    std::lock_guard lock(FMutex);
    FStop = true;
  }
  FWake.notify_all();
  for (std::thread& t : FThreads) t.join();
}

TCoreUse TCorePool::TakeUse() noexcept {
  std::lock_guard lock(FMutex);
  return {FCores, std::exchange(FPeak, FBusy)};
}

unsigned TCorePool::Acquire(unsigned wantHelpers) noexcept {
  std::lock_guard lock(FMutex);
  const unsigned busy = FBusy + 1;  // the caller works in any case
  const unsigned cores = FCores;
  unsigned helpers = std::min(wantHelpers, cores > busy ? cores - busy : 0u);
  helpers = std::min(helpers, FMaxThreads > FGranted ? FMaxThreads - FGranted : 0u);
  // Threads are started as the grants first need them and kept: starting fifteen of them would
  // cost a scan of a few milliseconds a good part of its time.
  while (FThreads.size() < FGranted + helpers) {
    try {
      FThreads.emplace_back([this] { WorkerLoop(); });
    } catch (...) {
      helpers = unsigned(FThreads.size() - FGranted);  // fewer helpers; the work goes on
      break;
    }
  }
  FBusy = busy + helpers;
  FGranted += helpers;
  FPeak = std::max(FPeak, FBusy);
  return helpers;
}

void TCorePool::Release(unsigned helpers) noexcept {
  std::lock_guard lock(FMutex);
  FBusy -= 1 + helpers;
  FGranted -= helpers;
}

namespace {

template <class Job>
void Work(Job& job, std::mutex& mutex) {
  for (unsigned i; (i = job.Next.fetch_add(1, std::memory_order_relaxed)) < job.Count;) {
    try {
      (*job.Body)(i);
    } catch (...) {
      job.Next.store(job.Count, std::memory_order_relaxed);  // the others stop at their next item
      std::lock_guard lock(mutex);
      if (!job.Error) job.Error = std::current_exception();
    }
  }
}

}  // namespace

void TCorePool::Run(unsigned count, unsigned helpers, const std::function<void(unsigned)>& body) {
  TJob job;
  job.Body = &body;
  job.Count = count;
  job.Nice = CurrentNice();
  helpers = std::min(helpers, count > 0 ? count - 1 : 0);
  if (helpers > 0) {
    const int at = sched_getcpu();
    {
      std::lock_guard lock(FMutex);
      job.Tickets = helpers;
      FJobs.push_back(&job);
      job.CallerCpu = Place(at);
    }
    if (helpers == 1)
      FWake.notify_one();
    else
      FWake.notify_all();
    if (job.CallerCpu >= 0 && job.CallerCpu != at) MoveTo(job.CallerCpu);
  }
  Work(job, FMutex);
  if (helpers > 0) {
    std::unique_lock lock(FMutex);
    Leave(job.CallerCpu);
    // Helpers that have not joined yet find nothing left to do; they are not waited for.
    if (job.Tickets > 0) std::erase(FJobs, &job);
    job.Done.wait(lock, [&] { return job.Running == 0; });
  }
  if (job.Error) std::rethrow_exception(job.Error);
}

void TCorePool::WorkerLoop() {
  pthread_setname_np(pthread_self(), "rgncore");
  int nice = CurrentNice();
  std::unique_lock lock(FMutex);
  for (;;) {
    FWake.wait(lock, [this] { return FStop || !FJobs.empty(); });
    if (FStop) return;
    TJob& job = *FJobs.front();
    if (--job.Tickets == 0) FJobs.pop_front();
    ++job.Running;
    const int at = sched_getcpu();
    const int cpu = Place(at);
    lock.unlock();
    if (cpu >= 0 && cpu != at) MoveTo(cpu);
    // Lowering the priority always works; raising it back may be refused, and then stays lower.
    if (job.Nice != nice && setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), job.Nice) == 0) nice = job.Nice;
    Work(job, FMutex);
    lock.lock();
    Leave(cpu);
    if (--job.Running == 0) job.Done.notify_all();
  }
}

// One budget of the cores the process may run on for all the work in it that spreads over them (the
// region scans, the picture decoder). Work always runs on its caller's thread and borrows as many
// of the idle cores as it may use for helpers, which come from one pool of threads. A lone piece of
// work thereby spreads over the machine, while pieces running at once share it: helpers and their
// callers together never outnumber the cores (callers beyond them work alone). The threads working
// on the pool's jobs keep to distinct cores: one that finds another of them on its core moves to a
// core none of them is on (the scheduler may pack a new or woken thread onto its waker's core and
// leave it there while others idle). Helpers take the caller's priority when they may (the
// calculations' lowest one), and are named apart from the program's own threads ("rgncore").
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The cores the pool shares, and the most threads that worked at once (callers and their helpers)
// since the last TakeUse.
struct TCoreUse {
  unsigned Cores = 0;
  unsigned Peak = 0;
};

class TCorePool {
 public:
  // The process's one pool; its threads are joined when the runtime library unloads.
  static TCorePool& Instance();

  TCoreUse TakeUse() noexcept;
  // The threads that may work at once: the machine's cores, or the bound a TLimit sets.
  unsigned Cores() const noexcept { return FCores.load(std::memory_order_relaxed); }

  // While it lives, every thread of the process that works counts against cores: at most cores
  // work at once, and the pool starts no more threads than cores less the program's own threads
  // that call into it (callers), so that those and the pool's together stay within cores. Threads
  // the pool started before are kept but not used past the bound. Limits living at once (on any
  // threads) all hold: the smallest bounds apply.
  class TLimit {
   public:
    TLimit(TCorePool& pool, unsigned cores, unsigned callers);
    TLimit(const TLimit&) = delete;
    TLimit& operator=(const TLimit&) = delete;
    ~TLimit();

   private:
    friend class TCorePool;
    TCorePool& FPool;
    unsigned FCores, FThreads;
  };

  TCorePool(const TCorePool&) = delete;
  TCorePool& operator=(const TCorePool&) = delete;
  ~TCorePool();

  // The caller's share of the cores while it works: itself plus the helpers granted to it.
  class TLease {
   public:
    TLease(TCorePool& pool, unsigned wantHelpers) : FPool(pool) { FHelpers = pool.Acquire(wantHelpers); }
    TLease(const TLease&) = delete;
    TLease& operator=(const TLease&) = delete;
    ~TLease() { FPool.Release(FHelpers); }
    unsigned Helpers() const noexcept { return FHelpers; }
    // Runs body(i) for every i in [0, count) on the caller and the granted helpers, each taking
    // the next i as it becomes free; returns when all have run. The first exception is raised again.
    void Run(unsigned count, const std::function<void(unsigned)>& body) { FPool.Run(count, FHelpers, body); }

   private:
    TCorePool& FPool;
    unsigned FHelpers = 0;
  };

 private:
  struct TJob;

  TCorePool();
  unsigned Acquire(unsigned wantHelpers) noexcept;
  void Release(unsigned helpers) noexcept;
  void Run(unsigned count, unsigned helpers, const std::function<void(unsigned)>& body);
  void WorkerLoop();

  void ApplyLimits();  // FMutex held
  // FMutex held: the core a thread now on core now is to work on for a job, counted until Leave
  // (-1: not told).
  int Place(int now);
  void Leave(int cpu);

  const std::vector<int> FCpuList;  // the cores the process may run on, in order
  const unsigned FUsable;           // how many
  std::vector<unsigned> FOnCpu;     // by core: threads working on jobs there
  std::atomic<unsigned> FCores;
  unsigned FMaxThreads;  // the most threads the pool may have started
  std::vector<const TLimit*> FLimits;
  std::mutex FMutex;
  std::condition_variable FWake;
  std::deque<TJob*> FJobs;  // jobs with helpers still to join, oldest first
  std::vector<std::thread> FThreads;
  unsigned FBusy = 0;     // threads working now: callers and their helpers
  unsigned FGranted = 0;  // helpers granted and not yet given back
  unsigned FPeak = 0;     // most of FBusy since TakeUse
  bool FStop = false;
};

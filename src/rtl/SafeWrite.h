// The one way the product writes a file, so that nothing but the named target is ever touched.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "rtl/FileDescriptor.h"
#include "rtl/FileLimits.h"

// Writes data to path safely (temporary in the target's folder, synced, renamed over the target;
// symlinks followed and kept, mode kept, special files written in place, "-" = standard output).
// A target the user may not write, or that nobody may (mode 0444, also for the superuser), is
// refused with "Permission denied", as editors do.
// Temporaries are removed when SIGINT, SIGTERM or SIGHUP ends the program mid-write (unless the
// program handles those signals itself), and stale ones a killed writer left beside the target are
// removed by the next write of it.
// Throws EFileError (an Exception subclass, message names the path and the reason) on failure;
// the target is then unchanged.
void WriteFileSafely(const std::string& path, std::string_view data);
// The same for a kind of file with a limit: more than limit.MaxBytes is refused before anything is
// touched, because its readers would refuse it.
void WriteFileSafely(const std::string& path, std::string_view data, const TFileLimit& limit);
// Throws that refusal (EFileError) when bytes exceed the limit: for a writer that can tell the
// size, or the least it will be (atLeast), before it builds the data.
void CheckWriteLimit(const std::string& path, std::uint64_t bytes, const TFileLimit& limit, bool atLeast = false);

// An exclusive advisory lock (flock) on the file path names, so cooperating read-modify-write
// cycles of one file do not interleave: take it, read, write with WriteFileSafely, drop it. A
// holder's write replaces the file, so a waiter that then gets the lock on the old file takes it
// again on the new one. Throws EFileError ("Cannot lock file "PATH": reason") when the file cannot
// be opened, or when another holder keeps it longer than wait.
class TFileLock {
 public:
  TFileLock(const std::string& path, std::chrono::milliseconds wait);

 private:
  TFileDescriptor FFile;
};

// Fault injection for tests: asked before each step ("create", "write", "sync", "rename") with
// the number of bytes written so far; a non-zero answer is taken as that step's errno. nullptr
// removes it. Not for use while other threads write files.
using TWriteFaultHook = std::function<int(const char* step, std::size_t written)>;
void SetWriteFaultHook(TWriteFaultHook hook);

// The one way the product writes a file, so that nothing but the named target is ever touched.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Writes data to path safely (temporary in the target's folder, synced, renamed over the target;
// symlinks followed and kept, mode kept, special files written in place, "-" = standard output).
// Throws EFileError (an Exception subclass, message names the path and the reason) on failure;
// the target is then unchanged.
void WriteFileSafely(const std::string& path, std::string_view data);

// Fault injection for tests: asked before each step ("create", "write", "sync", "rename") with
// the number of bytes written so far; a non-zero answer is taken as that step's errno. nullptr
// removes it. Not for use while other threads write files.
using TWriteFaultHook = std::function<int(const char* step, std::size_t written)>;
void SetWriteFaultHook(TWriteFaultHook hook);

// What the test packages did, in order, as "Package.Unit.Step"; one shared library so that the
// packages and the test see the same log.
#pragma once

#include <string>
#include <vector>

std::vector<std::string>& DesignTestEvents();
inline void LogEvent(std::string event) { DesignTestEvents().push_back(std::move(event)); }

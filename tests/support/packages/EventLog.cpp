/*
 * The list is built on the first call and lives until exit.
 */
#include "EventLog.h"

std::vector<std::string>& DesignTestEvents() {
  static std::vector<std::string> events;
  return events;
}

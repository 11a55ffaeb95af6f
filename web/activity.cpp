// Placeholder until the implementation lands.
#include "web/activity.h"
namespace web {
std::vector<std::string> LastLogLines(const std::string&, size_t) { return {}; }
}  // namespace web

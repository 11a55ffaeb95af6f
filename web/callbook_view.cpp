// Placeholder until the implementation lands.
#include "web/callbook_view.h"
namespace web {
CallbookFacts LookUpCallbook(callbook::FileCallbook*, std::string_view) { return {}; }
}  // namespace web

// What the find and add prompts share: the callsign-change check they run when
// the callbook is present, the refusal of a callsign that names no WP file,
// and today's date as Korndale stamps new records.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "korndale/korndale.h"

namespace editor {

enum class ChangeVariant { Find, Add };

struct ChangeOutcome {
  enum class Kind { StartOver, Open, Add } kind;
  std::string callsign;  // the callsign to open or to add
};

// Asks the callbook whether `callsign` was updated to a newer one and whether
// it (or the newer one taken) was formerly another, and lets the operator choose.
ChangeOutcome CallChangeCheck(Korndale& k, const std::string& callsign, ChangeVariant variant);

// The WP file of a callsign; when it has none, shows why in the box and gives nullopt.
std::optional<std::string> WpFileOrRefusal(Korndale& k, const std::string& callsign);

// True, after a short tone, when typed text holds a "~" or a control
// character: a stored line holding one would be read wrong, and rejected by
// the scan. The question is then asked again.
bool RefusedAsUnstorable(Korndale& k, std::string_view text);

// The local date as YYMMDD.
std::string TodayYymmdd();

}  // namespace editor

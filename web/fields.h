// The checks of what an edit or add form sends, as Korndale's edit screen
// makes them, and the page's own two rules on top.
#pragma once
#include <optional>
#include <string>

#include "web/pages.h"
#include "wp/hier_lookup.h"
#include "wp/settings.h"
#include "wp/wp_record.h"

namespace web {

// One typed field: its UTF-8 text turned into code page 437 and trimmed,
// upper-cased for the home BBS and the callsign. The message names the field
// and what is refused: a character code page 437 cannot hold, "~" or a control
// character, or (for every field but the location) a blank inside it.
struct FieldCheck {
  std::string value;    // the bytes to store, when accepted
  std::string refusal;  // the message, when refused
};
FieldCheck CheckField(const char* label, const std::string& utf8, bool upperCase, bool blankAllowed);

// Puts the form's home BBS, name, zip and location into `record`; with
// `adding`, the callsign too, which must name a WP file. A bare home BBS is
// completed by `completer`. The message of the first refusal, or empty.
std::string TakeFormFields(const FormValues& values, bool adding, const common::Settings& settings,
                           common::HomeBbsCompleter& completer, common::WpRecord& record);

// The longest line a WP file takes from the pages, line end aside.
inline constexpr size_t kLongestLine = 250;

}  // namespace web

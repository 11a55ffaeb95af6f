// The field checks of the edit and add forms.
#include "web/fields.h"

#include <cstdio>

#include "platform/cp437.h"
#include "wp/record_save.h"
#include "wp/text.h"

namespace web {
namespace {

// Padded to at least four hex digits, so a byte of 7 reads "U+0007".
std::string CodePoint(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

}  // namespace

// The order is conversion, unstorable characters, trim, blanks, upper case. Just one of value and
// refusal is ever filled, except that an empty field gives both empty, so callers test the refusal
// and not the value.
FieldCheck CheckField(const char* label, const std::string& utf8, bool upperCase, bool blankAllowed) {
  const std::string name = label;
  char32_t refused = 0;
  const auto bytes = platform::cp437::FromUtf8(utf8, refused);
  if (!bytes) return {{}, name + ": " + platform::cp437::RefusalText(refused)};
  // Tested on the bytes as typed, before the trim, so the ends of the text count too.
  if (const size_t at = common::UnstorableAt(*bytes); at != std::string::npos) {
    if ((*bytes)[at] == '~') return {{}, name + ": \"~\" cannot be stored"};
    return {{}, name + ": the control character " + CodePoint(static_cast<unsigned char>((*bytes)[at])) +
                    " cannot be stored"};
  }
  std::string value = common::Trim(*bytes);
  // Comes after the trim: " AB " passes as "AB", while "A B" is refused.
  if (!blankAllowed && value.find(' ') != std::string::npos)
    return {{}, name + ": a blank inside the field cannot be stored (\"" + platform::cp437::ToUtf8(value) + "\")"};
  if (upperCase) value = common::Upper(value);
  return {value, {}};
}

std::string TakeFormFields(const FormValues& values, bool adding, const common::Settings& settings,
                           common::HomeBbsCompleter& completer, common::WpRecord& record) {
  if (adding) {
    const FieldCheck call = CheckField("Callsign", values.call, true, false);
    if (!call.refusal.empty()) return call.refusal;
    // CheckField accepts an empty text, so a missing callsign has to be caught here.
    if (call.value.empty()) return "Callsign: give the callsign of the new entry";
    if (!common::WpFileName(call.value, settings))
      return "Callsign: " + platform::cp437::ToUtf8(call.value) + " cannot name a WP file";
    record.callsign = call.value;
  }
  const struct {
    const char* label;
    const std::string& typed;
    std::string common::WpRecord::*field;
    bool upper;
    bool blank;
  } fields[] = {
      {"Home BBS", values.home, &common::WpRecord::homeBbs, true, false},
      {"Name", values.name, &common::WpRecord::name, false, false},
      {"Zipcode", values.zip, &common::WpRecord::zipCode, false, false},
      {"Location", values.qth, &common::WpRecord::location, false, true},
  };
  // The first refusal in table order is the one shown, and the fields before it are by then
  // already in the record. An empty value is stored as well, which clears the field.
  for (const auto& f : fields) {
    const FieldCheck check = CheckField(f.label, f.typed, f.upper, f.blank);
    if (!check.refusal.empty()) return check.refusal;
    record.*f.field = check.value;
  }
  // Must follow the loop and precede the length check, since completing the name can lengthen the
  // line. A dot marks a name that is already hierarchical.
  if (!record.homeBbs.empty() && record.homeBbs.find('.') == std::string::npos)
    record.homeBbs = completer.Complete(record.homeBbs);
  // The 2 is the line end that BuildRecordLine appends: a result of 252 bytes counts as 250 and
  // passes, 253 is refused.
  const size_t length = common::BuildRecordLine(record).size() - 2;
  if (length > kLongestLine)
    return "The entry would be " + std::to_string(length) + " characters long; a WP line holds at most " +
           std::to_string(kLongestLine);
  return {};
}

}  // namespace web

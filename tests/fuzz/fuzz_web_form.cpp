// Fuzz target: the web pages as a stranger reaches them. Any address, query
// and form over a station holding any line answers with a status, valid UTF-8
// and no script; a form's fields that are taken build one line that reads
// back as they were taken, with nothing in it that would split or shift it.
#include "fuzz_support.h"
#include "web/app.h"
#include "web/fields.h"
#include "wp/record_save.h"
#include "wp/wp_record.h"

namespace {

using fuzzsupport::Shown;

// The lead byte says how many continuation bytes must follow, and i then steps over the whole
// sequence. For E2 82 AC more is 2, both followers match 10xxxxxx, and i goes from 0 to 3. Empty
// text is valid.
bool ValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int more = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    // C0 and C1 could only spell codes below 80 in two bytes, which UTF-8 forbids. The length test
    // must come before the loop, which reads up to text[i + more]: E2 82 at the end of the text is
    // refused here.
    if (more < 0 || (more == 1 && lead < 0xC2) || i + static_cast<size_t>(more) >= text.size()) return false;
    for (int k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0xC0) != 0x80) return false;
    i += static_cast<size_t>(more) + 1;
  }
  return true;
}

std::string Lower(std::string text) {
  // tolower is undefined for negative values other than EOF, hence the cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "key=value" lines into a map, as the HTTP layer hands arguments over.
std::map<std::string, std::string> Arguments(const std::string& text) {
  std::map<std::string, std::string> args;
  size_t at = 0;
  // With "a=1\nb" the last line ends at the text's size, 5; at becomes 6 and the loop stops.
  while (at <= text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    const size_t eq = line.find('=');
    // The first "=" splits, so a value may hold more of them. A line without one is dropped, and
    // emplace keeps the first value of a repeated key.
    if (eq != std::string::npos) args.emplace(line.substr(0, eq), line.substr(eq + 1));
    at = end + 1;
  }
  return args;
}

void CheckAnswer(const web::Response& answer, const std::string& what) {
  FUZZ_CHECK(answer.status >= 200 && answer.status < 600, what + ": status " + std::to_string(answer.status));
  FUZZ_CHECK(ValidUtf8(answer.body), what + ": an answer that is not UTF-8");
  FUZZ_CHECK(Lower(answer.body).find("<script") == std::string::npos, what + ": a script in the answer");
  // As a signed char, the bytes of a multi-byte character would be negative and fail the check.
  for (const unsigned char c : answer.body)
    FUZZ_CHECK(c >= 0x20 || c == '\n' || c == '\t' || c == '\r', what + ": a control byte in the answer");
}

// A non-empty result from TakeFormFields ends the check, so the rest applies to taken forms only.
// The dates are not compared, since the form has no values for them.
void CheckTakenFields(const web::FormValues& values) {
  common::HomeBbsCompleter completer("", {});
  common::WpRecord record;
  if (!web::TakeFormFields(values, true, common::Settings{}, completer, record).empty()) return;
  const std::string line = common::BuildRecordLine(record);
  // The first CR or LF must be the second character from the end, so none can come from a field.
  FUZZ_CHECK(line.find_first_of("\r\n") == line.size() - 2, "a taken form builds a line with a line end inside");
  const std::string fields[] = {record.callsign, record.homeBbs, record.name, record.zipCode, record.location};
  for (const auto& field : fields)
    FUZZ_CHECK(common::UnstorableAt(field) == std::string::npos, "a taken field holds ~ or a control: " + Shown(field));
  const common::WpRecord back = common::ExtractFields(line);
  FUZZ_CHECK(back.callsign == record.callsign && back.homeBbs == record.homeBbs && back.name == record.name &&
                 back.zipCode == record.zipCode && back.location == record.location,
             "a taken form reads back otherwise: " + Shown(line));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Parts returns eight strings for any input, the absent ones empty, so the fixed indexes are
  // valid.
  const auto parts = fuzzsupport::Parts(data, size, 8);
  fuzzsupport::Scratch::Get().Reset();
  fuzzsupport::Write("0A.WP", parts[0]);
  const web::FormValues values{parts[3], parts[4], parts[5], parts[6], parts[7]};
  CheckTakenFields(values);

  web::AppConfig config;
  config.readOnly = false;
  config.lockWaitSeconds = 0;
  web::App app(config);
  web::Request request;
  request.path = "/" + parts[1];
  request.rawUrl = request.path;
  request.query = Arguments(parts[2]);
  request.client = "127.0.0.1";
  // Both methods go to the same App and database, so POST meets whatever GET left behind.
  for (const char* method : {"GET", "POST"}) {
    request.method = method;
    // The path and query parts serve again as token and shown, so the fuzzer controls these fields
    // too.
    request.form = {{"call", values.call}, {"home", values.home}, {"name", values.name}, {"zip", values.zip},
                    {"qth", values.qth}, {"shown", parts[2]}, {"token", parts[1]}};
    CheckAnswer(app.Handle(request), std::string(method) + " " + Shown(request.path));
  }
  return 0;
}

// The callbook requests over the multiplex interrupt, the fill of empty fields
// from the callbook, and FIND.NOT, the list of US-kind callsigns it lacked.
#include "korndale/callbook_client.h"

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/multiplex.h"
#include "platform/sam_layout.h"
#include "wp/text.h"

namespace editor {
namespace {

// Each request is built as a byte block, sent with CallMultiplex together with a blank-filled
// answer buffer, and read back from fixed places in that buffer. CallbookFill drives the lookup
// for the current record: it appends a line to FIND.NOT when a US-kind callsign brings no name,
// then fills just the fields that are still blank. SamLookup repeats the installation check before
// its request and leaves by throwing EndProgram when it fails; SamNewCall and SamOldCall send
// theirs without that check.
constexpr const char* kNotInstalled = "*** Sampai not installed";

using namespace platform::sam;

void Add(std::vector<uint8_t>& block, std::string_view bytes) { block.insert(block.end(), bytes.begin(), bytes.end()); }
void Add(std::vector<uint8_t>& block, size_t count, uint8_t byte) { block.insert(block.end(), count, byte); }

// The callsign field of the change requests: the callsign and four 00h bytes,
// cut to six bytes (five for a one-character callsign).
std::string ChangeCallField(std::string_view callsign) {
  // "W1AW" becomes its four letters and two 00h bytes, and "VE3ABC" fills the field without any
  // 00h, which is why the request builders add a 00h of their own after it.
  return (std::string(callsign) + std::string(4, '\0')).substr(0, 6);
}

// A zero-terminated text inside a field; empty when the field holds no 00h.
std::string ZeroTerminated(std::span<const uint8_t> answer, size_t offset, size_t length) {
  // A field that would reach past the end of the buffer reads as empty instead of being cut short.
  if (offset + length > answer.size()) return {};
  const auto field = answer.subspan(offset, length);
  for (size_t i = 0; i < field.size(); ++i)
    if (field[i] == 0) return std::string(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(i));
  return {};
}

// The size is tested first, so byte 0 and the whole callsign field are known to lie inside the
// answer before they are read.
std::string ChangeAnswerCall(std::span<const uint8_t> answer, size_t offset) {
  if (answer.size() < offset + kCallRoom || answer[0] != 0) return {};
  return common::Trim(std::string(answer.begin() + static_cast<std::ptrdiff_t>(offset),
                                  answer.begin() + static_cast<std::ptrdiff_t>(offset + kCallRoom)));
}

// The low byte must be 01h and the high byte anything but zero: 1401h passes, 0001h and 14FFh do
// not.
bool InstallationCheckPasses(uint16_t ax) { return (ax & 0xFF) == 0x01 && (ax >> 8) != 0; }

// Requests go to the function number after the base, while the installation check calls the base
// itself.
uint16_t RequestAx(const Korndale& k) { return static_cast<uint16_t>(k.settings.samFunctionBase + 1); }

// The FIND.NOT line of the current record: its stored line as found, or, for a
// new record that has none yet, the line it would be stored as.
std::string FindNotLine(const Korndale& k) {
  std::string stored = k.recordLineText;
  // The built line's last two characters give way to a blank, because the return adds a blank and
  // CR LF itself; a new record's line so ends in two blanks before the CR LF.
  if (stored.empty()) {
    const std::string built = common::BuildRecordLine(k.record);
    stored = built.substr(0, built.size() - 2) + " ";
  }
  return stored + " \r\n";
}

// An empty text counts as blank too, since the search then finds nothing.
bool BlankOnly(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

}  // namespace

// The callsign is neither padded nor cut here, so the block's length varies with it: "W1AW" gives
// 6 + 4 + 500 + 1 = 511 bytes.
std::vector<uint8_t> LookupRequest(std::string_view callsign) {
  std::vector<uint8_t> block{kLookupKind, 0, 0, 0, 0, '?'};
  Add(block, callsign);
  Add(block, 500, ' ');
  Add(block, 1, 0);
  return block;
}

// With a callsign of two or more characters the block is 4 + 6 + 1 + 50 + 1 = 62 bytes long.
std::vector<uint8_t> NewCallRequest(std::string_view callsign) {
  std::vector<uint8_t> block{kNewCallKind, 0, 0, 0};
  Add(block, ChangeCallField(callsign));
  Add(block, 1, 0);
  Add(block, 50, ' ');
  Add(block, 1, 0);
  return block;
}

// The two extra characters after the 00h bytes put the callsign at byte 6, not at byte 4 as in
// NewCallRequest.
std::vector<uint8_t> OldCallRequest(std::string_view callsign) {
  std::vector<uint8_t> block{kOldCallKind, 0, 0, 0, '1', '0'};
  Add(block, ChangeCallField(callsign));
  Add(block, 1, 0);
  Add(block, 50, ' ');
  Add(block, 1, 0);
  return block;
}

CallbookAnswer ReadLookupAnswer(std::span<uint8_t> answer, std::string_view callsign) {
  for (auto& b : answer)
    b = static_cast<uint8_t>(platform::UpperAscii(static_cast<char>(b)));
  const std::string_view text(reinterpret_cast<const char*>(answer.data()), answer.size());
  // The buffer is upper case by now, so the callsign must be handed in upper case to be found;
  // SamLookup sees to that.
  if (text.find(callsign) == std::string_view::npos) return {};
  CallbookAnswer result;
  result.name = ZeroTerminated(answer, kAnswerNameAt, kNameRoom + 1);
  result.zipCode = ZeroTerminated(answer, kAnswerZipAt, kZipRoom + 1);
  // The blank between city and state is added even when both are empty, so a found entry without
  // them gives " ", not an empty text.
  result.location = ZeroTerminated(answer, kAnswerCityAt, kCityRoom + 1) + " " +
                    ZeroTerminated(answer, kAnswerStateAt, kStateRoom + 1);
  return result;
}

std::string ReadNewCallAnswer(std::span<const uint8_t> answer) { return ChangeAnswerCall(answer, kNewCallAnswerAt); }
std::string ReadOldCallAnswer(std::span<const uint8_t> answer) { return ChangeAnswerCall(answer, kOldCallAnswerAt); }

CallbookAnswer SamLookup(Korndale& k, std::string_view callsign) {
  const std::string call = common::Trim(common::Upper(callsign));
  const auto base = SamFunctionBase();
  // The base is asked for afresh at each lookup, and its value is used only once it is known to be
  // present and not zero.
  if (!base || *base == 0 || !InstallationCheckPasses(platform::CallMultiplex(*base, {}, {}))) {
    k.console.Bell();
    k.screen.PrintLine(kNotInstalled);
    throw EndProgram{};
  }
  const auto request = LookupRequest(call);
  // A buffer that the call leaves untouched holds blanks alone, so the callsign is not found in it
  // and the lookup gives empty values.
  std::vector<uint8_t> answer(kLookupAnswerSize, ' ');
  platform::CallMultiplex(RequestAx(k), request, answer);
  return ReadLookupAnswer(answer, call);
}

std::string SamNewCall(Korndale& k, std::string_view callsign) {
  const auto request = NewCallRequest(common::Trim(common::Upper(callsign)));
  // Blanks make byte 0 20h, so an answer that was never written reads as no callsign rather than
  // as a success.
  std::vector<uint8_t> answer(kChangeAnswerSize, ' ');
  platform::CallMultiplex(RequestAx(k), request, answer);
  return ReadNewCallAnswer(answer);
}

std::string SamOldCall(Korndale& k, std::string_view callsign) {
  const auto request = OldCallRequest(callsign);
  std::vector<uint8_t> answer(kChangeAnswerSize, ' ');
  platform::CallMultiplex(RequestAx(k), request, answer);
  return ReadOldCallAnswer(answer);
}

bool UsKindCallsign(std::string_view callsign) {
  if (callsign.empty()) return false;
  const std::string_view firstThree = callsign.substr(0, 3);
  switch (callsign[0]) {
    case 'N':
    case 'W': return true;
    // The comparison goes character by character: "AL7" sorts before "ALZ" and passes, "AP2" does
    // not. A shorter text such as "AL" passes as well.
    case 'A': return firstThree < "ALZ";
    case 'K': return firstThree < "KZZ";
    default: return false;
  }
}

bool CallbookEligible(std::string_view callsign) { return UsKindCallsign(callsign) || callsign.substr(0, 2) == "VE"; }

void CallbookFill(Korndale& k) {
  if (!k.settings.samPresent || !CallbookEligible(k.record.callsign)) return;
  const CallbookAnswer answer = SamLookup(k, k.record.callsign);
  // The line is written before the fields below are filled, so for a new record it shows the entry
  // as it stood before the callbook's values.
  if (answer.name.empty() && UsKindCallsign(k.record.callsign))
    platform::files::AppendSideFile(kFindNotFile, FindNotLine(k), k.keptFiles);
  // Text already in a field is kept; the callbook's value goes in just where there is none.
  if (BlankOnly(k.record.name)) k.record.name = answer.name;
  if (BlankOnly(k.record.zipCode)) k.record.zipCode = answer.zipCode;
  if (BlankOnly(k.record.location)) k.record.location = answer.location;
}

}  // namespace editor

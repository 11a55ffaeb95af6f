// Korndale's side of the callbook: the request blocks it sends over the
// multiplex interrupt, the reading of the answers, and the three requests.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korndale/korndale.h"

namespace editor {

inline constexpr size_t kLookupAnswerSize = 600;
inline constexpr size_t kChangeAnswerSize = 100;

struct CallbookAnswer {
  std::string name;
  std::string zipCode;
  std::string location;  // city + " " + state
};

// Request blocks; the callsign is handed over as it is to be sent.
std::vector<uint8_t> LookupRequest(std::string_view callsign);
std::vector<uint8_t> NewCallRequest(std::string_view callsign);
std::vector<uint8_t> OldCallRequest(std::string_view callsign);

// Reads a lookup answer: upper-cases the whole buffer in place, then takes the
// fields when the callsign occurs anywhere in it, else gives empty values.
CallbookAnswer ReadLookupAnswer(std::span<uint8_t> answer, std::string_view callsign);
// The newer (bytes 4-9) or older (bytes 8-13) callsign of a change answer, or
// empty when byte 0 is not 00h.
std::string ReadNewCallAnswer(std::span<const uint8_t> answer);
std::string ReadOldCallAnswer(std::span<const uint8_t> answer);

// The requests. SamLookup repeats the installation check first and ends the
// program (EndProgram) when the callbook has gone.
CallbookAnswer SamLookup(Korndale& k, std::string_view callsign);
std::string SamNewCall(Korndale& k, std::string_view callsign);
std::string SamOldCall(Korndale& k, std::string_view callsign);

// The US kinds: N, W, A before ALZ and K before KZZ. The callbook also covers
// VE (CallbookEligible), whose misses are not listed in FIND.NOT.
bool UsKindCallsign(std::string_view callsign);

}  // namespace editor

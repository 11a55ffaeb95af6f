// The SAM callbook's requests and answers over the multiplex interrupt: the
// request kinds and where each field stands in a request block and in an
// answer, for the side that asks and the side that answers alike.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform::sam {

// The first byte of a request block.
inline constexpr uint8_t kLookupKind = 0x04;   // the entry of a callsign
inline constexpr uint8_t kNewCallKind = 0x17;  // the callsign that replaced a former one
inline constexpr uint8_t kOldCallKind = 0x18;  // the former callsign of a callsign

// Where the callsign stands in a request block.
inline constexpr size_t kLookupCallAt = 6;
inline constexpr size_t kNewCallCallAt = 4;
inline constexpr size_t kOldCallCallAt = 6;

// The lookup answer: each text in its room, followed by a 00h byte.
inline constexpr size_t kAnswerCallAt = 40;
inline constexpr size_t kAnswerNameAt = 70;
inline constexpr size_t kNameRoom = 11;
inline constexpr size_t kAnswerCityAt = 120;
inline constexpr size_t kCityRoom = 20;
inline constexpr size_t kAnswerStateAt = 141;
inline constexpr size_t kStateRoom = 2;
inline constexpr size_t kAnswerZipAt = 144;
inline constexpr size_t kZipRoom = 6;

// The change answers: 00h in the first byte when known, then the callsign.
inline constexpr size_t kNewCallAnswerAt = 4;
inline constexpr size_t kOldCallAnswerAt = 8;
inline constexpr size_t kCallRoom = 6;

}  // namespace platform::sam

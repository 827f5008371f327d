// The JSON form of the record and of a lone phase, as the pages read them.
#pragma once

#include <string>

#include "src/record.h"

namespace verdalune {

// Appends the record's compact JSON form.
void serialize_state(const WellnessState& s, std::string& out);
std::string state_to_json(const WellnessState& s);
// The phase as a lone JSON string: "\"work\"", "\"short\"" or "\"long\"".
std::string phase_event_payload(Phase p);
const char* phase_name(Phase p);

}  // namespace verdalune

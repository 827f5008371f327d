// A small JSON writer for the core's output, whose text is fixed to the byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace verdalune::json {

// Shortest text that reads back as the same 32-bit value; plain notation,
// whole numbers end in ".0", non-finite values are written null.
void write_float(std::string& out, float v);
void write_string(std::string& out, std::string_view s);
void write_u32(std::string& out, std::uint32_t v);
void write_i64(std::string& out, std::int64_t v);
void write_bool(std::string& out, bool v);

}  // namespace verdalune::json

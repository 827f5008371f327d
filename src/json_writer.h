// A small JSON writer for the core's output, whose text is fixed to the byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace verdalune::json {

// Shortest text that reads back as the same 32-bit value; plain notation,
// whole numbers end in ".0", non-finite values are written null.
void write_float(std::string& out, float v);
// A JSON string literal, as shell/text.h writes every one in the program.
void write_string(std::string& out, std::string_view s);
void write_u32(std::string& out, std::uint32_t v);
void write_i64(std::string& out, std::int64_t v);
void write_bool(std::string& out, bool v);

// An object's members, in the order they are written: open_object, one put_*
// per member (each writes the comma before all but the first), close_object.
// Keys are written as given and must need no escaping. One writer per JSON
// type keeps a pointer from turning into a bool.
void open_object(std::string& out);
void close_object(std::string& out);
void put_u32(std::string& out, std::string_view key, std::uint32_t v);
void put_i64(std::string& out, std::string_view key, std::int64_t v);
void put_float(std::string& out, std::string_view key, float v);
void put_bool(std::string& out, std::string_view key, bool v);
void put_string(std::string& out, std::string_view key, std::string_view v);

}  // namespace verdalune::json

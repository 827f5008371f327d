#include "src/json_writer.h"

#include <charconv>
#include <cmath>

#include "shell/text.h"

namespace verdalune::json {

namespace {

template <typename Int>
void write_int(std::string& out, Int v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace

void write_u32(std::string& out, std::uint32_t v) { write_int(out, v); }
void write_i64(std::string& out, std::int64_t v) { write_int(out, v); }
void write_bool(std::string& out, bool v) { out += v ? "true" : "false"; }

void write_float(std::string& out, float v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    // to_chars on a float (not a double) gives the shortest digits that read
    // back as this 32-bit value, nearest among equals; the scientific form
    // hands them over as digits and a decimal exponent, which we lay out.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const char* p = buf;
    const char* end = r.ptr;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    char digits[16];
    int n = 0;
    while (p != end && *p != 'e') {
        if (*p != '.') digits[n++] = *p;
        ++p;
    }
    int exp = 0;
    if (p != end) std::from_chars(p[1] == '+' ? p + 2 : p + 1, end, exp);

    if (exp < -6 || exp > 12) {
        // Outside [1e-6, 1e13) the exponent form keeps the text short.
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits + 1, digits + n);
        }
        out += 'e';
        write_int(out, exp);
        return;
    }
    const int int_digits = exp + 1;  // digits before the point
    if (int_digits <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-int_digits), '0');
        out.append(digits, digits + n);
    } else if (int_digits >= n) {
        out.append(digits, digits + n);
        out.append(static_cast<std::size_t>(int_digits - n), '0');
        out += ".0";
    } else {
        out.append(digits, digits + int_digits);
        out += '.';
        out.append(digits + int_digits, digits + n);
    }
}

void write_string(std::string& out, std::string_view s) { shell::write_json_string(out, s); }

namespace {

// Comma (unless the object was just opened), key, colon.
void member(std::string& out, std::string_view key) {
    using namespace std::string_view_literals;
    out += out.back() == '{' ? "\""sv : ",\""sv;
    out += key;
    out += "\":"sv;
}

}  // namespace

void open_object(std::string& out) { out += "{"; }
void close_object(std::string& out) { out += "}"; }

void put_u32(std::string& out, std::string_view key, std::uint32_t v) {
    member(out, key);
    write_u32(out, v);
}
void put_i64(std::string& out, std::string_view key, std::int64_t v) {
    member(out, key);
    write_i64(out, v);
}
void put_float(std::string& out, std::string_view key, float v) {
    member(out, key);
    write_float(out, v);
}
void put_bool(std::string& out, std::string_view key, bool v) {
    member(out, key);
    write_bool(out, v);
}
void put_string(std::string& out, std::string_view key, std::string_view v) {
    member(out, key);
    write_string(out, v);
}

}  // namespace verdalune::json

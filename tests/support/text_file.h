// A whole file as text; empty when it cannot be read (a process in /proc that
// has ended, a missing file).
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace verdalune::testkit {

inline std::string read_text_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace verdalune::testkit

// The recognisers' readings files, as bench_local_engine and the peer scripts write them: one picture
// a row, "name TAB milliseconds TAB text", with the text's line breaks written as "\n".
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace qw::bench {

struct Reading {
  double ms = 0;
  std::string text;
};

inline std::map<std::string, Reading> read_readings_file(const std::filesystem::path& file) {
  std::map<std::string, Reading> readings;
  std::ifstream in(file);
  for (std::string row; std::getline(in, row);) {
    std::stringstream fields(row);
    std::string name, ms, text;
    std::getline(fields, name, '\t');
    std::getline(fields, ms, '\t');
    std::getline(fields, text);
    for (std::size_t at; (at = text.find("\\n")) != std::string::npos;) text.replace(at, 2, "\n");
    readings[name] = {std::atof(ms.c_str()), text};
  }
  return readings;
}

}  // namespace qw::bench

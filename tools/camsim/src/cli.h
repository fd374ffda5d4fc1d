// Command-line reading shared by the simulator programs.
#pragma once

#include <string>

namespace camsim::cli {

// Walks argv option by option; a missing value ends the program with status 2 and a message.
class Options {
 public:
  Options(const char* program, int argc, char** argv) : program_(program), argc_(argc), argv_(argv) {}

  // The next option, or false after the last one.
  bool next(std::string* option);
  // The value that follows the current option.
  std::string value();
  int intValue();
  unsigned long unsignedValue(int base = 10);

 private:
  const char* program_;
  int argc_;
  char** argv_;
  [[noreturn]] void badNumber(const std::string& text) const;

  int index_ = 0;
  std::string option_;
};

// Ends the program with status 2 unless the address lies on 127/8: the simulators never serve a real network.
void requireLoopback(const char* program, const std::string& address);

}  // namespace camsim::cli

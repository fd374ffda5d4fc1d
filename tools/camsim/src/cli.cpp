/*
 * Steps through argv with one index that next() and value() share, so an option's value must be
 * taken before next() runs again, or it comes back as an option. A missing or malformed value ends
 * the process with status 2.
 */
#include "cli.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "camsim/camsim.h"

namespace camsim::cli {

bool Options::next(std::string* option) {
  if (index_ + 1 >= argc_) return false;
  option_ = argv_[++index_];
  *option = option_;
  return true;
}

std::string Options::value() {
  if (index_ + 1 >= argc_) {
    std::fprintf(stderr, "%s: %s needs a value\n", program_, option_.c_str());
    std::exit(2);
  }
  return argv_[++index_];
}

int Options::intValue() {
  const std::string text = value();
  try {
    size_t used = 0;
    const int v = std::stoi(text, &used, 10);
    // "12x" parses as 12 with 2 of 3 characters used, so it is refused.
    if (used == text.size()) return v;
  } catch (const std::exception&) {
  }
  badNumber(text);
}

unsigned long Options::unsignedValue(int base) {
  const std::string text = value();
  try {
    size_t used = 0;
    const unsigned long v = std::stoul(text, &used, base);
    // stoul takes "-1" and wraps it to a huge number, hence the test on the first character.
    if (used == text.size() && text[0] != '-') return v;
  } catch (const std::exception&) {
  }
  badNumber(text);
}

void Options::badNumber(const std::string& text) const {
  std::fprintf(stderr, "%s: %s needs a number, not \"%s\"\n", program_, option_.c_str(), text.c_str());
  std::exit(2);
}

void requireLoopback(const char* program, const std::string& address) {
  if ((parseIp(address) & 0xFF) != 127) {
    std::fprintf(stderr, "%s: %s is not a loopback address\n", program, address.c_str());
    std::exit(2);
  }
}

}  // namespace camsim::cli

/*
 * Compares whole arguments from index 1, past the program name, and stops at the first match, so
 * the leftmost option decides.
 */
#include "pyro_cli.h"

#include <stdio.h>
#include <string.h>

int pyro_cli_answer(int argc, char* const* argv, const char* program, const char* help) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      fputs(help, stdout);
      return 1;
    }
    if (strcmp(argv[i], "--version") == 0) {
      printf("%s (Pyrosight) %s\n", program, PYRO_VERSION);
      return 1;
    }
  }
  return 0;
}

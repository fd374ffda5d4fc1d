/* The two options every tool of the tree answers alike, whatever else it reads: --help (or -h) prints the
 * tool's own text on standard output, --version its name with the tree's version. */
#ifndef PYRO_CLI_H
#define PYRO_CLI_H

#ifdef __cplusplus
extern "C" {
#endif

/* Looks through the arguments for either option and answers the first one found. 1 when it answered (the
 * tool then ends with status 0), 0 when the command line holds neither. */
int pyro_cli_answer(int argc, char* const* argv, const char* program, const char* help);

#ifdef __cplusplus
}
#endif

#endif

#pragma once
// The program's command line, read before anything else is done: --help and --version are answered, an
// argument that neither the program nor Qt takes is refused, and everything else goes to the Qt application
// unchanged (-platform, -style, -stylesheet, -display, ...; with one dash or two).
#include <QString>

namespace CommandLine {

enum class Action {
    Run,      // start the program
    Help,     // print `text` on standard output and end with 0
    Version,  // the same
    Refuse,   // print `text` on standard error and end with 2
};

struct Parsed {
    Action action = Action::Run;
    QString text;
};

Parsed parse(int argc, const char* const* argv);

// The answer to --help: usage, options and where the program keeps its data.
QString helpText();
// The answer to --version: "Pyrosight <version>".
QString versionText();

} // namespace CommandLine

// unitsetter-cli-docs bash|zsh|man TEMPLATE OUTPUT: the build's writer of the
// command line's completions and manual page, from its table of commands.

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "cli_docs.h"

// Reads the whole template, has the writer named by the first argument fill it, and only then
// opens the output, so a failed read or fill leaves an existing output as it was.
int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: unitsetter-cli-docs bash|zsh|man TEMPLATE OUTPUT\n";
        return 2;
    }
    const std::string kind = argv[1];
    std::ifstream in(argv[2], std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
        std::cerr << argv[2] << ": cannot be read\n";
        return 1;
    }
    std::string written;
    std::string why;
    // The comma expression in the last branch sets why and yields false, so an unknown kind takes
    // the error path below.
    const bool ok = kind == "bash" ? WriteBashCompletion(text.str(), written, why)
                    : kind == "zsh" ? WriteZshCompletion(text.str(), written, why)
                    : kind == "man" ? WriteManPage(text.str(), written, why)
                                    : (why = "no such kind: " + kind, false);
    if (!ok) {
        std::cerr << argv[2] << ": " << why << "\n";
        return 1;
    }
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << written;
    // Flushing brings out buffered write errors; a failed open shows here too.
    if (!out.flush()) {
        std::cerr << argv[3] << ": cannot be written\n";
        return 1;
    }
    return 0;
}

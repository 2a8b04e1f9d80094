// unitsetter-cli: the unit link and protocol from a shell.

#include <signal.h>
#include <unistd.h>

#include <iostream>

#include "cli_commands.h"

namespace {

CliStop g_stop;
int g_stopPipe[2] = {-1, -1};

void OnInterrupt(int)
{
    g_stop.flag.store(1);
    const char byte = 1;
    (void)!::write(g_stopPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv)
{
    if (::pipe(g_stopPipe) == 0) {
        g_stop.fd = g_stopPipe[0];
    }
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // A closed terminal must not cut a write between its pieces either.
    ::sigaction(SIGHUP, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    // A log or trace at the file size limit fails its write and says so
    // rather than ending the program.
    ::signal(SIGXFSZ, SIG_IGN);

    const std::vector<std::string> args(argv + 1, argv + argc);
    return RunCli(args, std::cout, std::cerr, &g_stop);
}

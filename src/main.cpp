// The POSIX entry: the launcher over the project's own shell layer.
#include "launcher.h"

#include <csignal>

int main(int argc, char **argv)
{
    // A reader that has gone must make the failure line's write fail, not
    // kill the tool. Whatever is started gets every signal back at its
    // default.
    std::signal(SIGPIPE, SIG_IGN);
    return RunLauncher(argc, argv);
}

// The console entry on the C runtime's own start-up (mingw-w64).
#include "win/start_launcher.h"

int main(int argc, char **argv)
{
    return StartLauncher(argc, argv);
}

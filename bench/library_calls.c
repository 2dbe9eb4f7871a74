/*
 * One shopen_open() call of libshopen per line read on standard input,
 * each answered with the call's wall time in microseconds: the benchmark
 * interleaves them with launches of the tool. The programs it starts are
 * reaped between calls, outside the timing.
 *
 *   library-calls TARGET
 */
#include <shopen.h>

#include <stdio.h>
#include <sys/wait.h>
#include <time.h>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    char line[16];
    while (fgets(line, sizeof line, stdin) != NULL) {
        struct timespec start, end;
        clock_gettime(CLOCK_MONOTONIC, &start);
        int status = shopen_open(argv[1], NULL, NULL);
        clock_gettime(CLOCK_MONOTONIC, &end);
        if (!SHOPEN_SUCCEEDED(status))
            return 1;
        while (waitpid(-1, NULL, WNOHANG) > 0)
            ;
        printf("%.1f\n", (end.tv_sec - start.tv_sec) * 1e6 + (end.tv_nsec - start.tv_nsec) / 1e3);
        fflush(stdout);
    }
    return 0;
}

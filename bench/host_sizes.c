/*
 * One host of a given size asking libshopen for verdicts: it holds SIZE
 * MiB of written memory in small pages, then times COUNT awaited requests (a document,
 * whose opener answers at once) and COUNT program starts, each as one
 * shopen_open() call, and prints the best and the median of each in
 * microseconds.
 *
 *   host-sizes SIZE_MIB COUNT DOCUMENT PROGRAM
 */
#include <shopen.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>

static long Microseconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000L + now.tv_nsec / 1000L;
}

static int ByValue(const void *a, const void *b)
{
    long x = *(const long *)a, y = *(const long *)b;
    return x < y ? -1 : x > y;
}

static void Time(const char *what, const char *target, int count)
{
    long *took = calloc((size_t)count, sizeof *took);
    for (int i = 0; i < count; ++i) {
        long started = Microseconds();
        int status = shopen_open(target, NULL, NULL);
        took[i] = Microseconds() - started;
        if (!SHOPEN_SUCCEEDED(status)) {
            fprintf(stderr, "%s: status %d\n", target, status);
            exit(1);
        }
    }
    qsort(took, (size_t)count, sizeof *took, ByValue);
    printf("%s best %ld median %ld\n", what, took[0], took[count / 2]);
    free(took);
}

int main(int argc, char **argv)
{
    if (argc != 5)
        return 2;
    size_t size = (size_t)atol(argv[1]) << 20;
    int count = atoi(argv[2]);
    /* In small pages, as a long-lived host's heap mostly is, and written:
     * every page the host's own. */
    char *memory = NULL;
    if (size > 0) {
        memory = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return 1;
        madvise(memory, size, MADV_NOHUGEPAGE);
        memset(memory, 1, size);
    }
    Time("document", argv[3], count);
    Time("program", argv[4], count);
    if (memory != NULL)
        munmap(memory, size);
    return 0;
}

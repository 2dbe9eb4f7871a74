// The pipes a child's streams are collected from, read the one way every
// platform's wait reads them.
#include "posix/child_process.h"

#include "posix/descriptor_policy.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Reads what the pipe holds now; what is past the capacity is dropped,
// so that a child that writes much never blocks on a full pipe. At the
// end of the output the pipe is closed: the child's end alone is awaited
// then, so that a descendant that holds the pipe cannot hold the caller.
void ReadAvailable(Collecting *collecting)
{
    char chunk[512];
    ssize_t got;
    while ((got = read(collecting->from, chunk, sizeof chunk)) > 0) {
        for (ssize_t i = 0; i < got && collecting->length < collecting->capacity; ++i)
            collecting->output[collecting->length++] = chunk[i];
    }
    if (got == 0) {
        close(collecting->from);
        collecting->from = -1;
    }
}

// Reads what the watched pipe holds now, noting the sign (answered, where
// it is, on the child's input) and dropping the rest; the pipe is closed
// at its end. The caller keeps a read end of the input open meanwhile,
// so that the answer never meets a pipe without a reader (SIGPIPE).
void ReadSign(Collecting *collecting)
{
    char chunk[512];
    ssize_t got;
    while ((got = read(collecting->sign_from, chunk, sizeof chunk)) > 0) {
        bool heard_before = collecting->sign_heard;
        for (ssize_t i = 0; i < got; ++i)
            collecting->sign_heard = collecting->sign_heard || chunk[i] == collecting->sign;
        if (!heard_before && collecting->sign_heard && collecting->answer_to >= 0) {
            while (write(collecting->answer_to, &collecting->sign, 1) < 0 && errno == EINTR)
                ;
        }
    }
    if (got == 0) {
        close(collecting->sign_from);
        collecting->sign_from = -1;
    }
}

} // namespace

bool OpenCollectingPipe(int fds[2])
{
    if (pipe(fds) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        fds[i] = KeepAboveStandardStreams(fds[i]);
        if (fds[i] >= 0)
            fcntl(fds[i], F_SETFD, FD_CLOEXEC);
    }
    if (fds[0] < 0 || fds[1] < 0) {
        int error = errno;
        for (int i = 0; i < 2; ++i)
            if (fds[i] >= 0)
                close(fds[i]);
        errno = error;
        return false;
    }
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    return true;
}

void ClosePipes(const ChildPipes &pipes)
{
    if (pipes.collected >= 0)
        close(pipes.collected);
    if (pipes.sign >= 0)
        close(pipes.sign);
}

void ReadPipes(Collecting *collecting)
{
    if (collecting->from >= 0)
        ReadAvailable(collecting);
    if (collecting->sign_from >= 0)
        ReadSign(collecting);
}

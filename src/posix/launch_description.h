// What a child launch is: how it is described, and how the child fared.
// The launch's own call (child_launch.h) and the platform's half of it
// (child_process.h) both read it.
#ifndef SHOPEN_POSIX_LAUNCH_DESCRIPTION_H
#define SHOPEN_POSIX_LAUNCH_DESCRIPTION_H

#include <cstddef>

// Where a child starts: the folder `held` open (a descriptor) when that is
// not -1, since a folder made at the same name meanwhile is another; else
// the folder at `name`; else, with neither, the caller's own.
struct StartFolder {
    const char *name;
    int held;
};

const StartFolder kCallersFolder = {nullptr, -1};

// Which of the child's standard streams is collected, by its number.
enum ChildStream {
    kNothingCollected = 0,
    kChildOutput = 1, // standard output: what a helper answers
    kChildErrors = 2, // standard error: why an opener failed
};

// The bound of a wait: a child not waited for at all is started and left
// (as a desktop starts an application), and is its parent's to reap
// unless handed to the system; one waited for without bound is waited
// for however long it takes.
const int kNotAwaited = 0;
const int kUnbounded = -1;

struct ChildLaunch {
    // The program by its name, absolute; it is also what is started when
    // `image` is -1.
    const char *path;
    // The very file judged, open: started itself, where the system can,
    // so that the name given to another file meanwhile changes nothing.
    // -1 to start `path` by its name (a script's interpreter reads it by
    // name).
    int image;
    // The file judged, open, or -1: where a start by the name fails, the
    // name is compared with it, to tell that file's own failure from
    // another's given the name meanwhile.
    int judged;
    char *const *argv;
    char *const *envp;
    StartFolder folder;
    // The stream kept in `output` (at most `capacity` bytes); the others,
    // and every stream when nothing is collected, are on /dev/null.
    ChildStream collected;
    char *output;
    std::size_t capacity;
    // Milliseconds to wait for the verdict, kNotAwaited or kUnbounded.
    int bound_ms;
    // The bound stands only until the child writes the byte `sign` on its
    // standard error (which must not be the stream collected): a child
    // that says it has started is then awaited however long it takes.
    // What else it writes there is dropped.
    bool bound_lifted_by_sign;
    char sign;
    // With the sign awaited: the child's standard input is a pipe on which
    // the sign is written back once it is heard while the wait still
    // stands, and whose write end is closed when the wait gives up or
    // ends, so that a child still waiting for the answer then reads the
    // end of its input instead.
    bool sign_answered;
    // The caller answers for the child to its end, so that nothing it was
    // asked to do happens once the caller has given up: one still running
    // at the bound is killed and reaped, and when this process is
    // interrupted meanwhile (SIGINT, SIGTERM or SIGHUP, each unless the
    // caller ignores it) the child is killed and reaped first and the
    // signal then takes its course, which by default ends this process.
    bool owned_to_its_end;
    // A child not awaited is handed to the system to reap (init, or the
    // caller's subreaper) through a go-between that starts it and exits,
    // rather than left as the caller's own: for a caller that lives on
    // and may never reap it, or may reap every child. On Linux; it costs
    // the go-between's start and end.
    bool handed_to_system;
    // A descriptor given to the child as both its standard input and
    // output (a socket to talk to it over), or -1; it takes precedence
    // over the other streams but standard error.
    int channel;
};

// How a child started here fared.
enum ChildFate {
    kChildRunning, // still running at the bound, or not awaited, and left to run
    kChildExited,  // exited with exit_code
    kChildKilled,  // ended by a signal, or by this process on an interrupt
    kChildStopped, // stopped before it gave a verdict; it has been ended
};

struct ChildOutcome {
    ChildFate fate;
    int exit_code;      // when it exited
    std::size_t length; // of the output kept
    // The start went by `path`, not through the file open: a failure may
    // then be about another file given that name meanwhile.
    bool by_name;
    // The child wrote its sign (bound_lifted_by_sign).
    bool sign_heard;
    // The system made no process for the start (the clone itself was
    // refused): nothing was started, whatever was to be.
    bool start_refused;
    // A child not awaited that is the caller's own, once started (where
    // the platform cannot hand it to the system); 0 otherwise.
    int left_child;
};

#endif

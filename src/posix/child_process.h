// The platform's half of a child launch, one unit per platform
// (child_process_linux.cpp or child_process_macos.cpp, as the build picks):
// how a child is started, one bounded step of the wait for it, and how it
// is ended or left. The wait's policy (the bound, the started sign,
// interrupts) is child_launch.cpp's, written once over these. The pipes
// the child's streams are collected from are read here too.
#ifndef SHOPEN_POSIX_CHILD_PROCESS_H
#define SHOPEN_POSIX_CHILD_PROCESS_H

#include "posix/launch_description.h"

#include <csignal>
#include <cstddef>

// The write ends the child's streams go to: the collected stream's pipe
// and the pipe its sign is watched on; and the read end of its input,
// where the sign is answered. Each -1 for none.
struct ChildPipes {
    int collected;
    int sign;
    int input;
};

// What is collected of the child's stream meanwhile, and whether its sign
// has come.
struct Collecting {
    int from; // the pipe's read end; -1 when nothing is collected (any more)
    char *output;
    std::size_t capacity;
    std::size_t length;
    int sign_from; // the watched pipe's read end; -1 when none (any more)
    char sign;
    bool sign_heard;
    int answer_to; // the write end of the child's input; -1 when none (any more)
};

// The pipe a collected stream is written to; both ends above the standard
// streams and close-on-exec, the read end non-blocking.
bool OpenCollectingPipe(int fds[2]);

void ClosePipes(const ChildPipes &pipes);

// Reads whatever the collected and the watched pipe hold now: what is
// past the capacity is dropped, so that a child that writes much never
// blocks on a full pipe; the sign is noted (and answered, where it is, on
// the child's input). A pipe at its end is closed: the child's end alone
// is awaited then, so that a descendant that holds the pipe cannot hold
// the caller.
void ReadPipes(Collecting *collecting);

// A child started to be awaited, as the platform watches it.
struct ChildWatch;

// Starts the child as `launch` describes, its streams on `pipes` (which
// stay the caller's to close), to be awaited; `interrupts` (or null) are
// those the wait ends on, which a step wakes on where it can. Returns 0
// with *made set, or the errno of the failure to start it, exec failures
// included. Either way outcome->by_name and outcome->start_refused are
// set.
int StartWatchedChild(const ChildLaunch &launch, const ChildPipes &pipes,
                      const sigset_t *interrupts, ChildOutcome *outcome, ChildWatch **made);

// Whether a step wakes on everything the wait looks at: the child's end,
// the pipes and the interrupts. Where it does not (a stop, on macOS; an
// interrupt where no signal descriptor could be had), the wait looks
// again at growing intervals.
bool StepWakesOnAll(const ChildWatch *watch);

// One step of the wait: at most `timeout_ms` (-1: no bound) for the
// child's end or for something on the pipes, which it reads. True once
// the child has ended, with *fate and *exit_code (a stopped child is ended
// and reported stopped).
bool AwaitStep(ChildWatch *watch, Collecting *collecting, int timeout_ms, ChildFate *fate,
               int *exit_code);

// Ends the child at once (SIGKILL) and waits until it has ended.
void EndWatchedChild(ChildWatch *watch);

// Leaves the child to run on, no longer watched.
void LeaveWatchedChild(ChildWatch *watch);

// The wait is over: frees what the watch held.
void CloseChildWatch(ChildWatch *watch);

// Starts a child not awaited. It is its parent's to reap, unless the
// launch hands it to the system, where the platform can. Returns 0, or
// the errno of the failure to start it, with outcome->by_name and
// outcome->start_refused set.
int StartUnawaitedChild(const ChildLaunch &launch, ChildOutcome *outcome);

#endif

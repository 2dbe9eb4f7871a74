// Which descriptors a started program gets, and where the tool keeps its
// own: the descriptor discipline of every child launch, in one place.
#ifndef SHOPEN_POSIX_DESCRIPTOR_POLICY_H
#define SHOPEN_POSIX_DESCRIPTOR_POLICY_H

// Every descriptor the tool keeps (the folder held, the file judged,
// pipes, a process descriptor) goes through this: `fd` is moved above
// the standard streams, close-on-exec, so that a caller that started it
// with one of them closed never finds it replaced by a child's /dev/null.
// Returns the descriptor to keep; -1 with errno set (and `fd` closed) when
// it could not be moved; `fd` itself when it is -1.
int KeepAboveStandardStreams(int fd);

// In a child being started, after its standard streams are set: marks
// every descriptor above 2 close-on-exec, in the child alone, where the
// system can do so in one call; returns false where it cannot.
bool CloseOnExecAboveStandardStreams();

// In the caller, before a start: where neither the start nor the child
// can close the caller's descriptors in one call, marks every descriptor
// of the process above 2 close-on-exec, and leaves them so; elsewhere
// does nothing.
void KeepDescriptorsFromChild();

// The posix_spawn flags that close, in the spawn itself, every descriptor
// its file actions do not name; 0 where there are none.
short SpawnDescriptorFlags();

#endif

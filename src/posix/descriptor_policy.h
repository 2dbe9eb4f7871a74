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
// every descriptor above 2 close-on-exec, in the child's own descriptor
// table alone (it must have one: a clone without CLONE_FILES), with
// system calls only. In one call where the system has one; else each
// descriptor that /proc lists; else each below the limit on descriptors.
// Those the child still needs before its exec stay open until then.
void CloseOnExecAboveStandardStreams();

// In a process of the tool's own with a descriptor table of its own:
// closes every descriptor but `kept`, the same ways, with system calls
// only.
void CloseEveryDescriptorBut(int kept);

// The posix_spawn flags that close, in the spawn itself, every descriptor
// its file actions do not name; 0 where there are none.
short SpawnDescriptorFlags();

#endif

// Which of the caller's descriptors a started program gets: none but the
// standard three, by whichever means the system has.
#ifndef SHOPEN_POSIX_DESCRIPTOR_POLICY_H
#define SHOPEN_POSIX_DESCRIPTOR_POLICY_H

// Called just before a spawn. Where the spawn cannot close the caller's
// descriptors itself, marks every descriptor of the process above 2
// close-on-exec, and leaves them so; elsewhere does nothing.
void KeepDescriptorsFromChild();

// The posix_spawn flags that close, in the spawn itself, every descriptor
// its file actions do not name; 0 where there are none.
short SpawnDescriptorFlags();

#endif

// Where WSL mounts a Windows drive, found in this process's mount table.
#ifndef SHOPEN_POSIX_WINDOWS_DRIVE_H
#define SHOPEN_POSIX_WINDOWS_DRIVE_H

// The folder where the root of a Windows drive is mounted, from malloc:
// that of C: where it is mounted, else of the first other drive letter;
// null where none is, or it cannot be entered. A drive is a mount in
// /proc/self/mountinfo as WSL makes them: "drvfs" whose source is the
// drive ("C:\"), "9p" whose options name it ("aname=drvfs;path=C:\;" or
// "path=C:/"), or "virtiofs" whose share WSL's symlink
// /run/wsl/virtiofs/<GUID> names (the GUID its source, root "/", or the
// root "/<GUID>" of the aggregate share "drvfs" or "drvfsa"); not one of
// WSL's own under /run/wsl/virtiofs-mounts, and not hidden by a later
// mount over it or a folder above it.
char *WindowsDriveFolder();

// As WindowsDriveFolder, from the mount table at `mount_table`.
char *WindowsDriveFolderIn(const char *mount_table);

#endif

"""shopen for Python: ask the platform's shell to open a document, program,
folder or URL, and get the shell's real verdict.

    import shopen
    shopen.open("report.pdf")                  # returns once the shell took it
    shopen.open("tool", "--flag 'two words'", "/work")
    await shopen.open_async("https://example.org/")

A refusal raises ShopenError, an OSError whose errno is the matching POSIX
error: a missing file is a FileNotFoundError, a denied one a
PermissionError. shopen.startfile is os.startfile on every platform.

The work is done by libshopen, the C library this package carries, through
ctypes; `python -m shopen TARGET [PARAMETERS [DIRECTORY]]` is the command
line tool's exact contract.
"""
import ctypes
import errno as _errno
import os
import sys
from typing import Optional, Union

__all__ = ["open", "open_async", "startfile", "message", "ShopenError",
           "ShopenFileNotFoundError", "ShopenPermissionError", "LAST_FAILURE"]

StrOrBytesPath = Union[str, bytes, os.PathLike]

# Every failure status is at most this; above it the shell took the request.
LAST_FAILURE = 32
_PENDING = -1          # shopen_start(), shopen_request_status(): no verdict yet
_DEFAULT_BOUND = -1    # the library's own bound on an opener's decision
_WINDOWS = sys.platform == "win32"
_LIBRARY_FILE = {"win32": "shopen.dll", "darwin": "libshopen.1.dylib"}.get(
    sys.platform, "libshopen.so.1")

# Each failure status, as the Windows shell reports it through
# GetLastError() (the winerror os.startfile gives), and the errno that
# Python derives from that code on Windows, so that an `except` clause
# catches the same failures on every platform. None: no such error.
_ERRORS = {
    0: (14, _errno.ENOMEM),        # ERROR_OUTOFMEMORY
    2: (2, _errno.ENOENT),         # ERROR_FILE_NOT_FOUND
    3: (3, _errno.ENOENT),         # ERROR_PATH_NOT_FOUND
    5: (5, _errno.EACCES),         # ERROR_ACCESS_DENIED
    8: (8, _errno.ENOMEM),         # ERROR_NOT_ENOUGH_MEMORY
    11: (11, _errno.ENOEXEC),      # ERROR_BAD_FORMAT
    26: (32, _errno.EACCES),       # ERROR_SHARING_VIOLATION
    27: (1155, _errno.EINVAL),     # ERROR_NO_ASSOCIATION
    28: (1156, _errno.EINVAL),     # ERROR_DDE_FAIL
    29: (1156, _errno.EINVAL),
    30: (1156, _errno.EINVAL),
    31: (1155, _errno.EINVAL),     # ERROR_NO_ASSOCIATION
    32: (1157, _errno.EINVAL),     # ERROR_DLL_NOT_FOUND
}
# What the library answers when it cannot be loaded at all.
_DLL_NOT_FOUND = 32
_NO_ASSOCIATION = 31


class ShopenError(OSError):
    """The shell refused a request.

    .status is the failure table's number (0 to 32), .message its fixed
    line, the one `shopen` prints; .strerror is that line too, .filename
    the target. .errno is the matching POSIX error (ENOENT for a missing
    file or folder, EACCES for a denied one, ENOMEM, ENOEXEC, EINVAL),
    never the status itself; on Windows .winerror is the shell's error
    code, as os.startfile gives it. The error is also an instance of the
    OSError subclass its errno names: FileNotFoundError, PermissionError.
    """

    status: int
    message: str


class ShopenFileNotFoundError(ShopenError, FileNotFoundError):
    """A ShopenError for a missing target or directory (errno ENOENT)."""


class ShopenPermissionError(ShopenError, PermissionError):
    """A ShopenError for a target or directory the system denied (errno
    EACCES): status 5, or 26 (a sharing violation)."""


# OSError picks its subclass by errno only when it is built as OSError
# itself; a subclass of ours must name the kind.
_KINDS = {_errno.ENOENT: ShopenFileNotFoundError, _errno.EACCES: ShopenPermissionError}

_loaded = []


def _library():
    """libshopen, loaded once from this package's folder; None if it
    cannot be loaded (every request then fails with status 32)."""
    if not _loaded:
        folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "_lib")
        try:
            library = ctypes.CDLL(os.path.join(folder, _LIBRARY_FILE))
        except OSError:
            library = None
        if library is not None:
            library.shopen_open.argtypes = [ctypes.c_char_p] * 3
            library.shopen_open.restype = ctypes.c_int
            library.shopen_message.argtypes = [ctypes.c_int]
            library.shopen_message.restype = ctypes.c_char_p
            if hasattr(library, "shopen_start"):
                library.shopen_start.argtypes = [ctypes.c_char_p] * 3 + [
                    ctypes.c_int, ctypes.POINTER(ctypes.c_void_p)]
                library.shopen_start.restype = ctypes.c_int
                library.shopen_request_waitable.argtypes = [ctypes.c_void_p]
                library.shopen_request_waitable.restype = ctypes.c_ssize_t
                library.shopen_request_status.argtypes = [ctypes.c_void_p]
                library.shopen_request_status.restype = ctypes.c_int
                library.shopen_request_free.argtypes = [ctypes.c_void_p]
                library.shopen_request_free.restype = None
        _loaded.append(library)
    return _loaded[0]


# The fixed lines, for when the library itself is missing.
_FALLBACK_LINES = {_DLL_NOT_FOUND: "The specified dynamic-link library was not found."}


def message(status: int) -> Optional[str]:
    """The fixed line of a failure status (without its line end), as the
    `shopen` tool prints it; None for a status above LAST_FAILURE, which
    means the shell took the request."""
    library = _library()
    if library is None:
        return None if status > LAST_FAILURE else _FALLBACK_LINES.get(status, "Unknown error")
    line = library.shopen_message(status)
    return None if line is None else line.decode("utf-8", "replace")


def _encode(value, what):
    """A str, bytes or os.PathLike as the library's bytes: on POSIX the
    name's own bytes (os.fsencode), on Windows UTF-8."""
    if value is None:
        return None
    value = os.fspath(value)
    if not isinstance(value, (str, bytes)):
        raise TypeError("%s must be str, bytes or os.PathLike, not %s"
                        % (what, type(value).__name__))
    if _WINDOWS:
        value = os.fsdecode(value).encode("utf-8", "surrogatepass")
    else:
        value = os.fsencode(value)
    if b"\0" in value:
        raise ValueError("%s: embedded null byte" % what)
    return value


def _error(status, target):
    """The exception for a failure status."""
    winerror, code = _ERRORS.get(status, (None, None))
    line = message(status) or "Unknown error"
    kind = _KINDS.get(code, ShopenError)
    # The winerror is what os.startfile gives; it is read only on Windows,
    # where OSError derives the errno from it.
    error = kind(code, line, target, winerror if _WINDOWS else None)
    error.status = status
    error.message = line
    return error


def _check(status, target):
    if status <= LAST_FAILURE:
        raise _error(status, target)


def _open_status(target, parameters, directory):
    library = _library()
    if library is None:
        return _DLL_NOT_FOUND
    return library.shopen_open(target, parameters, directory)


def open(target: StrOrBytesPath, parameters: Optional[Union[str, bytes]] = None,
         directory: Optional[StrOrBytesPath] = None) -> None:
    """Ask the shell to open `target`, as `shopen TARGET PARAMETERS DIRECTORY`
    does: a document in its application, a folder, a URL, or a program
    started with `parameters` (one string, split as the Windows shell
    splits it) in `directory` (None or empty: the caller's own folder).

    Returns once the shell took the request; it does not wait for what it
    started. Otherwise raises ShopenError (a FileNotFoundError for a
    missing target or directory, a PermissionError for a denied one).
    """
    _check(_open_status(_encode(target, "target"), _encode(parameters, "parameters"),
                        _encode(directory, "directory")), target)


def startfile(path: StrOrBytesPath, operation: str = "open", arguments: str = "",
              cwd: Optional[StrOrBytesPath] = None) -> None:
    """os.startfile on every platform: opens `path` with its application,
    or starts it with `arguments` in `cwd`. Only the "open" operation is
    known; another fails as the shell fails a verb that nothing offers
    (winerror 1155, "no application is associated"). Raises OSError (a
    ShopenError) as os.startfile does."""
    if not isinstance(operation, str):
        raise TypeError("operation must be str, not %s" % type(operation).__name__)
    if not isinstance(arguments, str):
        raise TypeError("arguments must be str, not %s" % type(arguments).__name__)
    encoded = (_encode(path, "path"), _encode(arguments or None, "arguments"),
               _encode(cwd, "cwd"))
    if operation.lower() != "open":
        raise _error(_NO_ASSOCIATION, path)
    _check(_open_status(*encoded), path)


async def open_async(target: StrOrBytesPath, parameters: Optional[Union[str, bytes]] = None,
                     directory: Optional[StrOrBytesPath] = None) -> None:
    """open() without blocking the running asyncio loop, and without a
    thread: the request runs in the library's helper, and the loop waits
    on the library's descriptor (loop.add_reader) for the verdict. On
    Windows, whose default (proactor) loop has no add_reader, the
    proactor waits on the library's handle (RegisterWaitForSingleObject,
    a wait of the system's thread pool). Cancelling the task gives the
    request up: the library frees it and tries nothing further.

    Raises NotImplementedError when the loaded libshopen has no
    shopen_start(), ShopenError as open() does.
    """
    # Imported here: asyncio takes longer to import than a request takes.
    import asyncio
    encoded = (_encode(target, "target"), _encode(parameters, "parameters"),
               _encode(directory, "directory"))
    library = _library()
    if library is None:
        raise _error(_DLL_NOT_FOUND, target)
    if not hasattr(library, "shopen_start"):
        raise NotImplementedError("this libshopen has no shopen_start()")
    loop = asyncio.get_running_loop()
    request = ctypes.c_void_p()
    status = library.shopen_start(*encoded, _DEFAULT_BOUND, ctypes.byref(request))
    if status != _PENDING:
        _check(status, target)
        return
    try:
        waitable = library.shopen_request_waitable(request)
        status = library.shopen_request_status(request)
        while status == _PENDING:
            await _readable(loop, waitable)
            status = library.shopen_request_status(request)
    finally:
        library.shopen_request_free(request)
    _check(status, target)


async def _readable(loop, waitable):
    """Returns once the library's waitable is ready: a descriptor that
    polls readable, or on Windows a HANDLE that is signaled."""
    if _WINDOWS:
        proactor = getattr(loop, "_proactor", None)
        if proactor is None:
            raise NotImplementedError("on Windows open_async needs the proactor event loop, "
                                      "asyncio's default")
        await proactor.wait_for_handle(waitable)
        return
    ready = loop.create_future()
    loop.add_reader(waitable, lambda: ready.done() or ready.set_result(None))
    try:
        await ready
    finally:
        loop.remove_reader(waitable)

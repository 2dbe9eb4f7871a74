"""The command-line tool made over libshopen through Python's ctypes, so
that the tool's suites' cases and expectations apply to the library.

    python3 library_tool.py TARGET [PARAMETERS [DIRECTORY]]
    python3 library_tool.py --messages     (shopen_message of -40..80, as JSON)

SHOPEN_LIBRARY names the shared library. Under a sanitizer,
SHOPEN_LIBRARY_PRELOAD names its runtime, which must be loaded first: the
script starts itself again with it preloaded, then takes it out of the
environment, so that nothing the library starts inherits it.
"""
import ctypes
import json
import os
import sys

PRELOADED = "SHOPEN_LIBRARY_PRELOADED"


def load():
    preload = os.environ.get("SHOPEN_LIBRARY_PRELOAD")
    if preload and PRELOADED not in os.environ:
        # The interpreter's own leaks are not the library's.
        env = dict(os.environ, LD_PRELOAD=preload, ASAN_OPTIONS="detect_leaks=0",
                   **{PRELOADED: os.environ.get("LD_PRELOAD", "")})
        os.execve(sys.executable, [sys.executable] + sys.argv, env)
    if PRELOADED in os.environ:
        # unsetenv, putenv: the C library's environment, which the library reads.
        before = os.environ.pop(PRELOADED)
        if before:
            os.environ["LD_PRELOAD"] = before
        else:
            del os.environ["LD_PRELOAD"]
        del os.environ["ASAN_OPTIONS"]
    library = ctypes.CDLL(os.environ["SHOPEN_LIBRARY"])
    library.shopen_open.argtypes = [ctypes.c_char_p] * 3
    library.shopen_open.restype = ctypes.c_int
    library.shopen_message.argtypes = [ctypes.c_int]
    library.shopen_message.restype = ctypes.c_char_p
    return library


def main():
    library = load()
    if sys.argv[1:] == ["--messages"]:
        messages = {status: library.shopen_message(status) for status in range(-40, 81)}
        json.dump({status: m.decode() if m is not None else None
                   for status, m in messages.items()}, sys.stdout)
        return 0
    # The tool's operands by position: absence depends on the count alone.
    operands = [os.fsencode(a) for a in sys.argv[1:4]]
    operands += [None] * (3 - len(operands))
    status = library.shopen_open(*operands)
    if status > 32:
        return 0
    sys.stdout.buffer.write(library.shopen_message(status) + b"\n")
    return 1


if __name__ == "__main__":
    sys.exit(main())

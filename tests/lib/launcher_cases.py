"""What the launcher must do for a given command line and shell status.

The cases are shared by every build: the native launcher over the
recording backend, and the Windows executables over a stand-in SHELL32.
"""

# The shell's statuses by name, for assertions that read as what they mean.
OUT_OF_RESOURCES = 0
UNKNOWN_FAILURE = 1  # any failure the table has no row for
FILE_NOT_FOUND = 2
PATH_NOT_FOUND = 3
ACCESS_DENIED = 5
OUT_OF_MEMORY = 8
BAD_FORMAT = 11
SHARING_VIOLATION = 26
NO_ASSOCIATION = 31

MESSAGES = {
    0: b"The operating system is out of memory or resources.\n",
    2: b"The specified file was not found.\n",
    3: b"The specified path was not found.\n",
    5: b"The operating system denied access to the specified file.\n",
    8: b"There was not enough memory to complete the operation.\n",
    11: b"The .EXE file is invalid (non-Win32 .EXE or error in .EXE image).\n",
    26: b"A sharing violation occurred.\n",
    27: b"The filename association is incomplete or invalid.\n",
    28: b"The DDE transaction could not be completed because the request timed out.\n",
    29: b"The DDE transaction failed.\n",
    30: b"The DDE transaction could not be completed because other DDE "
        b"transactions were being processed.\n",
    31: b"There is no application associated with the given filename extension.\n",
    32: b"The specified dynamic-link library was not found.\n",
}
UNKNOWN = b"Unknown error\n"


def message(status):
    """The line the launcher writes for a failure status."""
    return MESSAGES.get(status, UNKNOWN)


def expected_output(status):
    """The bytes and exit status the launcher must give for a shell status."""
    if status > 32:
        return b"", 0
    return message(status), 1


def status_cases(pointer_bits):
    """Every keyed status, some without a row, negatives and accepted ones."""
    lowest = -(1 << (pointer_bits - 1))
    highest = (1 << (pointer_bits - 1)) - 1
    unkeyed = [1, 4, 6, 7, 9, 10, 12, 25]
    negative = [-1, -2, -32, -33, lowest, lowest + 1]
    accepted = [33, 34, 42, 1000, highest]
    return sorted(MESSAGES) + unkeyed + negative + accepted


# (operands, expected target, parameters, directory); None is an absent
# value, which the count of operands alone decides.
REQUEST_CASES = [
    ([], None, None, None),
    (["doc.txt"], b"doc.txt", None, None),
    (["prog", "-x /y"], b"prog", b"-x /y", None),
    (["prog", "a b", "C:\\work"], b"prog", b"a b", b"C:\\work"),
    (["prog", "p", "d", "fourth", "fifth"], b"prog", b"p", b"d"),
    ([""], b"", None, None),
    (["", "p", "d"], b"", b"p", b"d"),
    (["prog", "", "d"], b"prog", b"", b"d"),
    (["prog", "p", ""], b"prog", b"p", b""),
    (["", "", ""], b"", b"", b""),
    (["-h"], b"-h", None, None),
    (["--help", "-v"], b"--help", b"-v", None),
    (["/?", "/s", "/d"], b"/?", b"/s", b"/d"),
    # An unquoted second word of the parameters becomes the directory.
    (["prog", "two", "words"], b"prog", b"two", b"words"),
    # Wildcards arrive as typed, even next to files they would match.
    (["*.txt", "?.txt"], b"*.txt", b"?.txt", None),
    (["say \"hi\"", "a\\\"b"], b"say \"hi\"", b"a\\\"b", None),
]


def parse_record(data):
    """Splits a backend record into one dict per request it saw."""
    requests = []
    current = {}
    for line in data.decode("ascii").splitlines():
        name, _, value = line.partition(":")
        if name in ("hwnd", "show"):
            current[name] = value
        else:
            current[name] = None if value == "null" else bytes.fromhex(value)
        if name == "show":
            requests.append(current)
            current = {}
    return requests


def expected_request(target, parameters, directory):
    return {"hwnd": "null", "verb": b"open", "file": target,
            "parameters": parameters, "directory": directory, "show": "5"}

"""How the Windows shell decides a target, in cases shaped after the
ShellExecute conformance tests of Wine (whose expectations are what real
Windows returns), for every build: the native tool over a GIO desktop of
its own, the Windows builds over Wine's own SHELL32.

Each case runs in a folder that holds "test file.shlexec" and
"simple.shlexec", documents of a type that opens in the probe, and
"copied exe.noassoc", a real program under a name nothing is associated
with. Operands are written with "/"; the Windows suite turns them into "\\".
"""
from launcher_cases import FILE_NOT_FOUND, NO_ASSOCIATION

OPENED = "opened"  # the associated application received "test file.shlexec"
OPENED_SIMPLE = "opened simple"  # ... received "simple.shlexec"
STARTED = "started"  # the program was run

DOCUMENTS = ["test file.shlexec", "simple.shlexec"]
# The document each kind of "opened" case hands the application.
OPENED_DOCUMENT = {OPENED: DOCUMENTS[0], OPENED_SIMPLE: DOCUMENTS[1]}
PROGRAM_UNDER_A_DOCUMENT_NAME = "copied exe.noassoc"

# (operands, the Windows shell's answer)
CASES = [
    (["test file.shlexec"], OPENED),
    # One enclosing pair of quotes is taken off; one opening quote alone
    # names nothing.
    (['"test file.shlexec"'], OPENED),
    (['"test file.shlexec'], FILE_NOT_FOUND),
    # So is each pair of doubled ones, while no file has the name left.
    (['""simple.shlexec""'], OPENED_SIMPLE),
    # The name decides: a program under a name nothing is associated with
    # is not started.
    ([PROGRAM_UNDER_A_DOCUMENT_NAME], NO_ASSOCIATION),
    # Not found is "file not found", with or without a folder on the way.
    (["missing.shlexec"], FILE_NOT_FOUND),
    (["missing-folder/simple.shlexec"], FILE_NOT_FOUND),
    (["%TMPDIR%/simple.shlexec"], FILE_NOT_FOUND),
    # A program name followed by its arguments is no name.
    (['"copied exe.noassoc" simple.shlexec'], FILE_NOT_FOUND),
    (["copied exe.noassoc simple.shlexec"], FILE_NOT_FOUND),
    # A directory that does not exist.
    (["test file.shlexec", "", "missing-folder"], FILE_NOT_FOUND),
    (["test file.shlexec", "", "%TMPDIR%"], FILE_NOT_FOUND),
]

# Where Wine's own shell answers otherwise than Windows, as Wine's own
# conformance tests expect of it: (operands) -> (Wine's answer, why).
WINE_DIFFERS = {
    ('""simple.shlexec""',): (FILE_NOT_FOUND, "Wine takes off one pair of quotes only"),
    (PROGRAM_UNDER_A_DOCUMENT_NAME,): (STARTED, "Wine starts any program image, whatever its name"),
    ("test file.shlexec", "", "missing-folder"): (OPENED, "Wine does not check the directory"),
    ("test file.shlexec", "", "%TMPDIR%"): (OPENED, "Wine does not check the directory"),
}

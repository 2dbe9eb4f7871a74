"""python -m shopen TARGET [PARAMETERS [DIRECTORY]]: the shopen tool's
contract. Exit status 0 and no output when the shell took the request;
otherwise exit status 1 and the failure's fixed line on standard output.
Operands after the third are ignored; an absent one is absent, an empty
one empty."""
import sys

import shopen


def main(arguments):
    # On POSIX the operands' own bytes (os.fsencode undoes the decoding
    # of sys.argv); the count alone decides which are absent.
    operands = [shopen._encode(a, "operand") for a in arguments[:3]]
    operands += [None] * (3 - len(operands))
    status = shopen._open_status(*operands)
    if status > shopen.LAST_FAILURE:
        return 0
    sys.stdout.buffer.write((shopen.message(status) or "Unknown error").encode() + b"\n")
    sys.stdout.flush()
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

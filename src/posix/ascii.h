// ASCII's blanks and letters, as the readers of commands, URLs and
// configuration see them whatever the caller's locale (<ctype.h> follows
// it).
#ifndef SHOPEN_POSIX_ASCII_H
#define SHOPEN_POSIX_ASCII_H

// A space or a tab: what separates words on a command line.
inline bool IsBlank(int c)
{
    return c == ' ' || c == '\t';
}

inline bool IsLetter(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

#endif

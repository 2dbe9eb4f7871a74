// The handshake between the WSL route and the Windows build it starts:
// the build's sign that it runs, and the route's answer that it still
// waits for it.
#ifndef SHOPEN_STARTED_SIGN_H
#define SHOPEN_STARTED_SIGN_H

// With this variable set to "1" (WSLENV carries it across) the Windows
// build writes the sign, one byte, on its standard error before anything
// else; standard output stays the status line alone, and a build started
// without the variable writes nothing more and waits for nothing.
#define SHOPEN_STARTED_SIGN_VARIABLE "SHOPEN_STARTED_SIGN"
const char kStartedSign = '\x06';

// The route, still waiting when it hears the sign, writes it back on the
// build's standard input; a route that has given up has closed that
// input instead. The build makes its request only once the sign has come
// back, within this long: the answer crosses at once on a live route, so
// one that has not come by then never will.
const int kStartedSignAnswerBoundMs = 10000;

#endif

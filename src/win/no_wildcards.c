/* The mingw-w64 start-up reads this to decide whether to expand wildcards
 * in the command line; operands must arrive as typed. (The Microsoft
 * runtime expands nothing unless linked with setargv.obj.) */
int _dowildcard = 0;

#ifndef CLOSE_STDOUT_H
#define CLOSE_STDOUT_H

/*
 * Flushes and closes standard output.  If anything written to it was lost,
 * reports "prog: write error: reason" on standard error, or "prog: write
 * error" when the write that failed was an earlier one and its reason is no
 * longer known, and returns 1; otherwise returns 0.  Meant as the value main
 * returns.
 */
int close_stdout(const char *prog);

#endif

#include "close_stdout.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int
close_stdout(const char *prog)
{
	// A write that failed earlier left the error flag set, but its errno
	// may have been overwritten since, by later writes or by fclose
	// itself; only a failing fclose leaves a reason that is known to be
	// this stream's.
	bool failed_before = std::ferror(stdout) != 0;
	bool close_failed = std::fclose(stdout) != 0;
	int reason = errno;
	if (!close_failed && !failed_before)
		return 0;

	// Standard error is the last resort: a failure there has nowhere to go.
	if (close_failed)
		static_cast<void>(std::fprintf(stderr, "%s: write error: %s\n",
		    prog, std::strerror(reason)));
	else
		static_cast<void>(
		    std::fprintf(stderr, "%s: write error\n", prog));
	return 1;
}

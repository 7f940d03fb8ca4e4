#include "close_stdout.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int
close_stdout(const char *prog)
{
	// A write that failed earlier leaves the error flag set and, since
	// every later write failed the same way, its reason in errno; a fully
	// buffered report fails only here, in the flush or the close.
	bool failed = std::ferror(stdout) != 0;
	int reason = errno;

	if (std::fflush(stdout) != 0) {
		failed = true;
		reason = errno;
	}
	if (std::fclose(stdout) != 0 && !failed) {
		failed = true;
		reason = errno;
	}
	if (!failed)
		return 0;

	std::fprintf(stderr, "%s: write error: %s\n", prog,
	    std::strerror(reason));
	return 1;
}

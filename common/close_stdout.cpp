#include "close_stdout.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int
close_stdout(const char *prog)
{
	// fclose flushes what is still buffered and leaves the reason of a
	// failure in errno.  A write that failed earlier leaves the error flag
	// set and its reason in errno too, since every later write to the
	// stream fails the same way.
	bool failed_before = std::ferror(stdout) != 0;
	if (std::fclose(stdout) == 0 && !failed_before)
		return 0;

	// Standard error is the last resort: a failure there has nowhere to go.
	static_cast<void>(std::fprintf(
	    stderr, "%s: write error: %s\n", prog, std::strerror(errno)));
	return 1;
}

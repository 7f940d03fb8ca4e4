#include "report.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace {

template <typename Write>
std::string
captured(Write write)
{
	testing::internal::CaptureStdout();
	write();
	static_cast<void>(std::fflush(stdout));
	return testing::internal::GetCapturedStdout();
}

TEST(Report, Heading)
{
	EXPECT_EQ(captured(print_heading), "Les temperatures sont :\n");
}

struct row {
	float celsius;
	float fahrenheit;
	const char *expected;
};

TEST(Report, Rows)
{
	const row cases[] = {
	    {0.0F, 32.0F, "   0.0000 degres C  --->   32.0000 degres F\n"},
	    {-40.0F, 100.0F, " -40.0000 degres C  --->  100.0000 degres F\n"},
	    // The floats nearest these lie just below them.
	    {33.8F, 32.1125F, "  33.8000 degres C  --->   32.1125 degres F\n"},
	    // Halfway between two four-decimal results: the even one wins.
	    {0.03125F, -0.09375F,
		"   0.0312 degres C  --->   -0.0938 degres F\n"},
	    {166649.1875F, 300000.53125F,
		"166649.1875 degres C  ---> 300000.5312 degres F\n"},
	    // Ten characters or more widen the field; nothing is cut.
	    {10000.0F, -1000.0F,
		"10000.0000 degres C  ---> -1000.0000 degres F\n"},
	    {9999.999F, -999.9999F,
		"9999.9990 degres C  ---> -999.9999 degres F\n"},
	    {-134217728.0F, 1048576.0F,
		"-134217728.0000 degres C  ---> 1048576.0000 degres F\n"},
	};
	for (const row &r : cases) {
		SCOPED_TRACE(r.expected);
		EXPECT_EQ(
		    captured([&r] { print_row(r.celsius, r.fahrenheit); }),
		    r.expected);
	}
}

} // namespace

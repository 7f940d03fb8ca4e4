#include <gtest/gtest.h>

namespace {

// (1 + 2^-30)(1 - 2^-30) is 1 - 2^-60, which rounds to 1, so the sum with -1
// is 0; fused into one rounding it would be -2^-60.  Volatile keeps the
// compiler from working it out at build time.
volatile double x = 1.0 + 0x1p-30;
volatile double y = 1.0 - 0x1p-30;
volatile double z = -1.0;

TEST(Contraction, MultiplyAndAddRoundApart)
{
	const double a = x;
	const double b = y;
	const double c = z;
	EXPECT_EQ(a * b + c, 0.0);
}

} // namespace

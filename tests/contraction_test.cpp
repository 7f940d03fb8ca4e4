#include <gtest/gtest.h>

namespace {

// (1 + 2^-30)(1 - 2^-30) is 1 - 2^-60, which rounds to 1, so the sum with -1
// is 0; fused into one rounding it would be -2^-60.  Volatile keeps the
// compiler from working it out at build time.
volatile double x = 1.0 + 0x1p-30;
volatile double y = 1.0 - 0x1p-30;
volatile double z = -1.0;

#if defined(__x86_64__)
// Only this function may use fused multiply-add instructions, so that the
// rest of the test runs on a CPU without them; there, only the project's
// options keep the product and the sum apart.
__attribute__((target("fma"), noinline)) double
multiply_add(double a, double b, double c)
{
	return a * b + c;
}

bool
has_fma()
{
	return __builtin_cpu_supports("fma");
}
#else
// Every AArch64 processor has fused multiply-add.
__attribute__((noinline)) double
multiply_add(double a, double b, double c)
{
	return a * b + c;
}

bool
has_fma()
{
	return true;
}
#endif

TEST(Contraction, MultiplyAndAddRoundApart)
{
	if (!has_fma())
		GTEST_SKIP()
		    << "this CPU has no fused multiply-add instructions";
	EXPECT_EQ(multiply_add(x, y, z), 0.0);
}

} // namespace

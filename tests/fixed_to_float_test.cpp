#include "fixed_to_float.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace {

struct conversion {
	std::int32_t a;
	std::int32_t n_q;
	float expected;
};

// Compared bit for bit, so that a negative zero or a value one unit off
// cannot pass for the right one.
TEST(FixedToFloat, ConvertsExactlyOrToNearestEven)
{
	constexpr std::int32_t min = std::numeric_limits<std::int32_t>::min();
	constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
	const conversion cases[] = {
	    {0, 4, 0.0F},
	    {16, 4, 1.0F},
	    {1, 4, 0.0625F},
	    {-16, 4, -1.0F},
	    {-640, 4, -40.0F},
	    {48, 4, 3.0F},
	    {3, 1, 1.5F},
	    {-5, 0, -5.0F},
	    {1, 30, 0x1p-30F},
	    {-1073741824, 30, -1.0F},
	    // 2^24 is the last point where every integer is a float.
	    {16777216, 4, 1048576.0F},
	    {-16777215, 4, -1048575.9375F},
	    // Past it, a rounds to the nearest float, ties to the even one.
	    {16777217, 4, 1048576.0F},
	    {16777219, 4, 1048576.25F},
	    {-16777219, 4, -1048576.25F},
	    {33554435, 4, 2097152.25F},
	    {min, 4, -134217728.0F},
	    {max, 4, 134217728.0F},
	    {max, 0, 2147483648.0F},
	    {min, 0, -2147483648.0F},
	};
	for (const conversion &c : cases) {
		SCOPED_TRACE(
		    testing::Message() << "a = " << c.a << ", n_q = " << c.n_q);
		EXPECT_EQ(
		    std::bit_cast<std::uint32_t>(fixed_to_float(c.a, c.n_q)),
		    std::bit_cast<std::uint32_t>(c.expected))
		    << fixed_to_float(c.a, c.n_q) << " != " << c.expected;
	}
}

TEST(FixedToFloat, CountOutsideRangeGivesNaN)
{
	const std::int32_t counts[] = {-1, 31, 32, 64,
	    std::numeric_limits<std::int32_t>::min(),
	    std::numeric_limits<std::int32_t>::max()};
	for (std::int32_t n_q : counts) {
		SCOPED_TRACE(testing::Message() << "n_q = " << n_q);
		EXPECT_TRUE(std::isnan(fixed_to_float(16, n_q)));
	}
}

} // namespace

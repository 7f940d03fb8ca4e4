#include "fixed_to_float.h"

#include <cstdint>
#include <limits>

float
fixed_to_float(std::int32_t a, std::int32_t n_q)
{
	// Outside 0..30 there is no positive 32-bit divisor and no shift that
	// is defined, so such a count gives a quiet NaN.
	if (n_q < 0 || n_q > 30)
		return std::numeric_limits<float>::quiet_NaN();

	// Dividing by a power of two is exact: the conversion of a is the only
	// rounding, so the result is the float nearest to a / 2^n_q.
	return static_cast<float>(a) /
	       static_cast<float>(std::int32_t{1} << n_q);
}

#include <cstdint>
#include <cstdio>

#include "close_stdout.h"
#include "fixed_to_float.h"
#include "report.h"

/*
 * The table and the constants are set from a debugger before main runs, so
 * they are left uninitialised, in zero-filled storage, with external linkage
 * under exactly these names.
 */
std::int32_t tc[9];
std::int32_t tf[9];
std::int32_t k1;
std::int32_t k0;
std::int32_t tmp;

// The product and the sum wrap modulo 2^32, which signed arithmetic would
// leave undefined; the unsigned result converts back to its bit pattern.
static std::int32_t
wrap_mul(std::int32_t x, std::int32_t y)
{
	return static_cast<std::int32_t>(
	    static_cast<std::uint32_t>(x) * static_cast<std::uint32_t>(y));
}

static std::int32_t
wrap_add(std::int32_t x, std::int32_t y)
{
	return static_cast<std::int32_t>(
	    static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(y));
}

int
main()
{
	std::printf("\nk1 = %#06x, k0=%#010x\n\n", static_cast<unsigned>(k1),
	    static_cast<unsigned>(k0));
	print_heading();
	for (int i = 0; i < 9; i++) {
		tmp = wrap_mul(tc[i], k1);
		tf[i] = wrap_add(tmp, k0);
		print_row(fixed_to_float(tc[i], 4), fixed_to_float(tf[i], 4));
	}
	return close_stdout("qtemp");
}

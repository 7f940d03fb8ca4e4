#include <cstdint>

#include "close_stdout.h"
#include "fixed_to_float.h"
#include "report.h"

/*
 * The table is set from a debugger before main runs, so both arrays are left
 * uninitialised, in zero-filled storage, with external linkage under exactly
 * these names.
 */
std::int32_t tc[9];
float tf[9];

int
main()
{
	print_heading();
	for (int i = 0; i < 9; i++) {
		float celsius = fixed_to_float(tc[i], 4);
		// The product and the sum are rounded apart in double (the
		// build forbids contracting them into one fused operation), and
		// only the sum is narrowed to single precision.
		double product = static_cast<double>(celsius) * 1.8;
		tf[i] = static_cast<float>(product + 32.0);
		print_row(celsius, tf[i]);
	}
	return close_stdout("rtemp");
}

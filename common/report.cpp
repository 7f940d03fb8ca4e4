#include "report.h"

#include <cstdio>

void
print_heading()
{
	std::puts("Les temperatures sont :");
}

// Both values arrive in single precision; widening them to double is exact,
// so the digits printed are those of the stored floats.
void
print_row(float celsius, float fahrenheit)
{
	std::printf("%9.4f degres C  ---> %9.4f degres F\n",
	    static_cast<double>(celsius), static_cast<double>(fahrenheit));
}

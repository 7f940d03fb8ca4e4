#ifndef FIXED_TO_FLOAT_H
#define FIXED_TO_FLOAT_H

#include <cstdint>

float fixed_to_float(std::int32_t a, std::int32_t n_q);

#endif

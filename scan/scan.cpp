/*
 * qrtemp-scan: both programs' arithmetic over every Q4 input of a range,
 * for qrtemp-table --every, which starts it and reads what it writes.
 *
 *   qrtemp-scan FROM TO THREADS BINS AT K1,K0 [K1,K0 ...]
 *
 * AT is a comma-separated list of inputs whose results are written too
 * ("-" for none).  Every error is kept exactly: the exact result at tc is
 * N/80 with N = 9*tc + 2560, qtemp's error is (5*tf - N)/80 with an integer
 * numerator, and rtemp's is d/80 with d = f*80 - N, which is exact in double
 * (f*80 has at most 27 significant bits, and f lies within a few units of
 * N/80, so the difference is exact); d divided by the spacing of floats at
 * N/80, a power of two, stays exact.  So every comparison below is exact.
 */

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "close_stdout.h"
// The programs' own conversion, not a copy of it: compiled here, so that it
// inlines into the loops below.
#include "fixed_to_float.cpp" // NOLINT(bugprone-suspicious-include)

namespace {

using i64 = std::int64_t;

// The two programs' arithmetic, as they do it.
[[gnu::always_inline]] inline float
rtemp_result(std::int32_t tc)
{
	float celsius = fixed_to_float(tc, 4);
	double product = static_cast<double>(celsius) * 1.8;
	return static_cast<float>(product + 32.0);
}

std::int32_t
wrap_mul(std::int32_t x, std::int32_t y)
{
	return static_cast<std::int32_t>(
	    static_cast<std::uint32_t>(x) * static_cast<std::uint32_t>(y));
}

std::int32_t
wrap_add(std::int32_t x, std::int32_t y)
{
	return static_cast<std::int32_t>(
	    static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(y));
}

struct Pair {
	std::int32_t k1;
	std::int32_t k0;
};

// 0 where qtemp does not wrap at tc, 1 where its product does, 2 where
// only its sum does.
int
qtemp_wrap(std::int32_t tc, Pair pair, std::int32_t &tf)
{
	std::int32_t tmp = wrap_mul(tc, pair.k1);
	tf = wrap_add(tmp, pair.k0);
	if (i64{tc} * pair.k1 != tmp)
		return 1;
	return i64{tmp} + pair.k0 != tf ? 2 : 0;
}

// The extreme of a value over the inputs, with the first input that
// attains it.
struct Extreme {
	double value;
	i64 tc;
	bool set;
};

void
keep(Extreme &e, double value, i64 tc, bool low)
{
	bool better = low ? value < e.value : value > e.value;
	if (!e.set || better || (value == e.value && tc < e.tc))
		e = {value, tc, true};
}

struct Count {
	i64 count = 0;
	i64 first = 0;
};

void
count(Count &c, i64 n, i64 first)
{
	if (n == 0)
		return;
	if (c.count == 0 || first < c.first)
		c.first = first;
	c.count += n;
}

// A pair's findings over part of the range.
constexpr i64 NONE = std::numeric_limits<i64>::max();

// A pair's findings over part of the range.
struct PairPart {
	Extreme low{}, high{};
	i64 wraps = 0;
	i64 runs = 0;
	// The first wrapping input, the first one that does not wrap after
	// it, and the first one that does not wrap at all.
	i64 first_wrap = NONE, after_first = NONE, first_clear = NONE;
};

struct Bin {
	i64 from = 0, to = 0;
	Count off{}, astray{};
	Extreme d_min{}, d_max{}, r_min{}, r_max{};
	std::vector<PairPart> pairs;
};

constexpr int BLOCK = 1024;

// A double from its sign, biased exponent and fraction bits.
double
power_of_two(i64 exponent)
{
	return std::bit_cast<double>(
	    static_cast<std::uint64_t>(exponent + 1023) << 52);
}

// 1 over the spacing of floats at the exact value N/80, a power of two:
// 2^(23-e) for the e with 2^e <= |N|/80 < 2^(e+1).  The quotient is rounded,
// but never across a power of two, which it gives exactly.
double
inverse_ulp(i64 n)
{
	double x = static_cast<double>(n < 0 ? -n : n) / 80.0;
	auto e = static_cast<i64>(std::bit_cast<std::uint64_t>(x) >> 52) - 1023;
	return power_of_two(23 - e);
}

// Whether another float is nearer to N/80 than f, or as near with an even
// last bit where f's is odd; d is f*80 - N.  f is never near zero, so its
// neighbours are normal floats.
bool
astray(float f, double d)
{
	auto bits = std::bit_cast<std::uint32_t>(f);
	auto biased = static_cast<i64>((bits >> 23) & 0xffU);
	bool odd = (bits & 1U) != 0;
	// Half the spacing away from zero, times 80.
	double unit = 40.0 * power_of_two(biased - 150);
	// Positive where f lies further from zero than the exact value.
	double over = (bits >> 31) != 0 ? -d : d;
	double below = (bits & 0x7fffffU) == 0 ? unit / 2 : unit;
	bool up = over > below || (over == below && odd);
	bool down = -over > unit || (-over == unit && odd);
	return up || down;
}

struct Scan {
	i64 from = 0, to = 0;
	std::vector<Pair> pairs;
	std::vector<Bin> bins;
	std::atomic<std::size_t> next{0};
};

constexpr int LANES = 8;

// The extremes of a block's values, the first input of each kept.  The
// least and the greatest are taken lane by lane, which vectorises.
// Inlined into each build of the block, so that each vectorises as wide
// as its processor allows.
#define INLINE [[gnu::always_inline]] inline

// The least and the greatest of a block's values, taken lane by lane.
template <typename T>
INLINE void
extremes(const T *v, int n, T &least, T &most)
{
	T low[LANES];
	T high[LANES];
	for (int j = 0; j < LANES; j++)
		low[j] = high[j] = v[0];
	int i = 0;
	for (; i + LANES <= n; i += LANES) {
		for (int j = 0; j < LANES; j++) {
			low[j] = v[i + j] < low[j] ? v[i + j] : low[j];
			high[j] = v[i + j] > high[j] ? v[i + j] : high[j];
		}
	}
	for (; i < n; i++) {
		low[0] = v[i] < low[0] ? v[i] : low[0];
		high[0] = v[i] > high[0] ? v[i] : high[0];
	}
	least = low[0];
	most = high[0];
	for (int j = 1; j < LANES; j++) {
		least = low[j] < least ? low[j] : least;
		most = high[j] > most ? high[j] : most;
	}
}

template <typename T>
INLINE void
keep_block(Extreme &low, Extreme &high, const T *v, int n, i64 start)
{
	T least{};
	T most{};
	extremes(v, n, least, most);
	auto l = static_cast<double>(least);
	auto m = static_cast<double>(most);
	if (!low.set || l < low.value || (l == low.value && start < low.tc))
		keep(low, l, start + (std::find(v, v + n, least) - v), true);
	if (!high.set || m > high.value || (m == high.value && start < high.tc))
		keep(high, m, start + (std::find(v, v + n, most) - v), false);
}

// Whether a block's extreme, at its first input start or later, would
// change what is kept.
bool
changes(const Extreme &e, double value, i64 start, bool low)
{
	return !e.set || (low ? value < e.value : value > e.value) ||
	       (value == e.value && start < e.tc);
}

// keep_block for the errors in F and, times scale, in ULP.
INLINE void
keep_scaled_block(Bin &bin, const double *d, int n, i64 start, double scale)
{
	double least = 0;
	double most = 0;
	extremes(d, n, least, most);
	if (changes(bin.d_min, least, start, true) ||
	    changes(bin.r_min, least * scale, start, true)) {
		i64 at = start + (std::find(d, d + n, least) - d);
		keep(bin.d_min, least, at, true);
		keep(bin.r_min, least * scale, at, true);
	}
	if (changes(bin.d_max, most, start, false) ||
	    changes(bin.r_max, most * scale, start, false)) {
		i64 at = start + (std::find(d, d + n, most) - d);
		keep(bin.d_max, most, at, false);
		keep(bin.r_max, most * scale, at, false);
	}
}

// Counts a block's flags (each 0 or 1), with the first input flagged.
template <typename T>
INLINE void
count_block(Count &c, const T *flags, int n, i64 start)
{
	T found[LANES] = {};
	int i = 0;
	for (; i + LANES <= n; i += LANES) {
		for (int j = 0; j < LANES; j++)
			found[j] += flags[i + j];
	}
	for (; i < n; i++)
		found[0] += flags[i];
	for (int j = 1; j < LANES; j++)
		found[0] += found[j];
	// A bin's blocks come in order: only its first flagged block's first
	// flag is sought.
	if (found[0] != 0 && c.count != 0)
		c.count += static_cast<i64>(found[0]);
	else if (found[0] != 0)
		count(c, static_cast<i64>(found[0]),
		    start + (std::find(flags, flags + n, T{1}) - flags));
}

// qtemp's product tc*k1 wrapped turns times, and its sum tmp + k0 turns
// more: each a floor of (value + 2^31) / 2^32.
struct Turns {
	i64 product;
	i64 sum;
};

constexpr i64 TURN = i64{1} << 32;

Turns
turns(i64 tc, Pair pair)
{
	i64 product = tc * pair.k1;
	i64 p = (product + (i64{1} << 31)) >> 32;
	i64 tmp = product - p * TURN;
	return {p, (tmp + pair.k0 + (i64{1} << 31)) >> 32};
}

// Counts a block's wrapping inputs and runs in its pair's part, given the
// block's first wrapping input, its first that does not wrap, and its first
// that does not wrap after the first that does (NONE where there is none).
void
wrapping_part(
    PairPart &part, i64 wrapping, i64 runs, i64 wrap, i64 clear, i64 after)
{
	part.wraps += wrapping;
	part.runs += runs;
	if (part.first_clear == NONE)
		part.first_clear = clear;
	if (part.first_wrap == NONE) {
		part.first_wrap = wrap;
		part.after_first = after;
	} else if (part.after_first == NONE) {
		part.after_first = clear;
	}
}

// Between the inputs where qtemp's product or sum wraps once more, tf and
// the error are affine in tc, so a stretch with as many turns at both ends
// is decided by its ends.
bool
affine_pair(PairPart &part, Pair pair, i64 start, int n, i64 from)
{
	i64 last = start + n - 1;
	Turns first = turns(start, pair);
	Turns end = turns(last, pair);
	if (first.product != end.product || first.sum != end.sum)
		return false;
	i64 slope = 5 * i64{pair.k1} - 9;
	i64 offset =
	    5 * (i64{pair.k0} - (first.product + first.sum) * TURN) - 2560;
	auto at = [&](i64 tc) {
		return static_cast<double>(slope * tc + offset);
	};
	i64 low = slope > 0 ? start : last;
	i64 high = slope > 0 ? last : start;
	keep(part.low, at(low), low, true);
	keep(part.high, at(high), high, false);
	std::int32_t tf = 0;
	bool before =
	    start > from &&
	    qtemp_wrap(static_cast<std::int32_t>(start - 1), pair, tf) != 0;
	if (first.product != 0 || first.sum != 0)
		wrapping_part(part, n, before ? 0 : 1, start, NONE, NONE);
	else
		wrapping_part(part, 0, 0, NONE, start, NONE);
	return true;
}

// A run of wrapping inputs starts where the input before, in the range,
// does not wrap: from is the range's first input.
void
scan_pair(PairPart &part, Pair pair, i64 start, int n, i64 from)
{
	if (affine_pair(part, pair, start, n, from))
		return;
	i64 error[BLOCK] = {};
	std::uint8_t wraps[BLOCK + 1] = {};
	std::int32_t tf = 0;
	wraps[0] = static_cast<std::uint8_t>(
	    start > from &&
	    qtemp_wrap(static_cast<std::int32_t>(start - 1), pair, tf) != 0);
	for (int i = 0; i < n; i++) {
		auto tc = static_cast<std::int32_t>(start + i);
		wraps[i + 1] =
		    static_cast<std::uint8_t>(qtemp_wrap(tc, pair, tf) != 0);
		error[i] = 5 * i64{tf} - (9 * i64{tc} + 2560);
	}
	keep_block(part.low, part.high, error, n, start);
	i64 wrapping = 0;
	i64 runs = 0;
	for (int i = 0; i < n; i++) {
		wrapping += wraps[i + 1];
		runs += wraps[i + 1] & (wraps[i] ^ 1);
	}
	const std::uint8_t *end = wraps + n + 1;
	const std::uint8_t *begin = wraps + 1;
	const std::uint8_t *wrap = std::find(begin, end, std::uint8_t{1});
	const std::uint8_t *clear = std::find(begin, end, std::uint8_t{0});
	const std::uint8_t *after = std::find(wrap, end, std::uint8_t{0});
	auto input = [&](const std::uint8_t *p) {
		return p == end ? NONE : start + (p - wraps) - 1;
	};
	wrapping_part(
	    part, wrapping, runs, input(wrap), input(clear), input(after));
}

// One input's measures where its block has no fast path.
INLINE void
rtemp_input(i64 tc, float f, double &d, double &r, double &off, double &stray)
{
	i64 exact = 9 * tc + 2560;
	d = static_cast<double>(f) * 80.0 - static_cast<double>(exact);
	r = d * inverse_ulp(exact);
	off = std::fabs(r) > 40.0 ? 1.0 : 0.0;
	stray = astray(f, d) ? 1.0 : 0.0;
}

// Where the exact values of a block lie in one binade, and its results in
// one binade of floats (rtemp's result never falls as tc rises), the
// spacings are the same at every input of it, and the loop vectorises.
// Returns the scale from errors in F to errors in ULP there, or 0 for a
// block that is not so.
INLINE double
rtemp_even_block(const float *f, const float *last_bit, i64 start, int n,
    double *d, double *r, double *off, double *stray)
{
	i64 first = 9 * start + 2560;
	i64 last = 9 * (start + n - 1) + 2560;
	auto low = std::bit_cast<std::uint32_t>(f[0]);
	if ((first < 0) != (last < 0) ||
	    inverse_ulp(first) != inverse_ulp(last) ||
	    low >> 23 != std::bit_cast<std::uint32_t>(f[n - 1]) >> 23)
		return 0;
	double scale = inverse_ulp(first);
	auto biased = static_cast<i64>((low >> 23) & 0xffU);
	double unit = 40.0 * power_of_two(biased - 150);
	double tiny = power_of_two(std::min<i64>(biased, 148) - 151);
	double half_unit = unit * 0.5;
	double bottom =
	    power_of_two(biased - 127) * ((low >> 31) != 0 ? -1 : 1);
	double sign = (low >> 31) != 0 ? -1.0 : 1.0;
	auto base = static_cast<double>(start);
	// Without a branch, so that the loop vectorises.
	for (int i = 0; i < n; i++) {
		double exact = 9.0 * (base + i) + 2560.0;
		auto value = static_cast<double>(f[i]);
		// over and the spacings are multiples of 2^(biased-148), or of
		// 1 where that is more, and tiny is an eighth of that: an odd
		// f's tie, where over equals the spacing, counts as beyond it.
		double odd = static_cast<double>(last_bit[i]) * tiny;
		d[i] = value * 80.0 - exact;
		r[i] = d[i] * scale;
		off[i] = std::fabs(r[i]) > 40.0 ? 1.0 : 0.0;
		double over = d[i] * sign;
		double below = value == bottom ? half_unit : unit;
		double up = over > below - odd ? 1.0 : 0.0;
		double down = -over > unit - odd ? 1.0 : 0.0;
		stray[i] = up + down;
	}
	return scale;
}

// On x86-64 the block is also built for the processors of AVX-512 and of
// AVX2, and each processor takes the widest it has: four and two times as
// many inputs a step.
#if defined(__x86_64__)
#define WIDE_VECTORS [[gnu::target_clones("arch=x86-64-v4", "avx2", "default")]]
#else
#define WIDE_VECTORS
#endif

// A thread's room for one block's values, filled before they are read.
struct Block {
	float f[BLOCK];
	float last_bit[BLOCK];
	double d[BLOCK];
	double r[BLOCK];
	double off[BLOCK];
	double stray[BLOCK];
};

WIDE_VECTORS void
scan_block(Bin &bin, const std::vector<Pair> &pairs, i64 start, int n, i64 from,
    Block &block)
{
	float *f = block.f;
	float *last_bit = block.last_bit;
	double *d = block.d;
	double *r = block.r;
	double *off = block.off;
	double *stray = block.stray;
	auto first = static_cast<std::int32_t>(start);
	for (int i = 0; i < n; i++) {
		f[i] = rtemp_result(first + i);
		last_bit[i] =
		    static_cast<float>(std::bit_cast<std::int32_t>(f[i]) & 1);
	}
	double scale =
	    rtemp_even_block(f, last_bit, start, n, d, r, off, stray);
	if (scale > 0) {
		// The errors in ULP are those in F times one positive scale, so
		// their extremes lie at the same inputs.
		keep_scaled_block(bin, d, n, start, scale);
	} else {
		for (int i = 0; i < n; i++)
			rtemp_input(
			    start + i, f[i], d[i], r[i], off[i], stray[i]);
		keep_block(bin.d_min, bin.d_max, d, n, start);
		keep_block(bin.r_min, bin.r_max, r, n, start);
	}
	count_block(bin.off, off, n, start);
	count_block(bin.astray, stray, n, start);
	for (std::size_t p = 0; p < pairs.size(); p++)
		scan_pair(bin.pairs[p], pairs[p], start, n, from);
}

void
scan_bins(Scan &scan)
{
	auto block = std::make_unique<Block>();
	for (;;) {
		std::size_t b = scan.next.fetch_add(1);
		if (b >= scan.bins.size())
			return;
		Bin &bin = scan.bins[b];
		for (i64 start = bin.from; start <= bin.to; start += BLOCK) {
			int n = static_cast<int>(
			    std::min<i64>(BLOCK, bin.to - start + 1));
			scan_block(
			    bin, scan.pairs, start, n, scan.from, *block);
		}
	}
}

void
run_threads(Scan &scan, unsigned threads)
{
	std::vector<std::thread> started;
	// Where threads cannot start, as under some emulators, this one does
	// the work alone.
	for (unsigned t = 1; t < threads; t++) {
		try {
			started.emplace_back(scan_bins, std::ref(scan));
		} catch (const std::system_error &) {
			break;
		}
	}
	scan_bins(scan);
	for (auto &thread : started)
		thread.join();
}

bool
parse(const char *text, i64 low, i64 high, i64 &value)
{
	char *end = nullptr;
	errno = 0;
	long long v = std::strtoll(text, &end, 10);
	if (errno != 0 || end == text || (*end != '\0' && *end != ',') ||
	    v < low || v > high)
		return false;
	value = v;
	return true;
}

void
print_value(i64 tc, const std::vector<Pair> &pairs)
{
	auto input = static_cast<std::int32_t>(tc);
	std::printf("value %lld %a", static_cast<long long>(tc),
	    static_cast<double>(rtemp_result(input)));
	for (Pair pair : pairs) {
		std::int32_t tf = 0;
		int kind = qtemp_wrap(input, pair, tf);
		std::printf(" %d %d", tf, kind);
	}
	std::puts("");
}

void
print_extreme(const char *name, const Extreme &e)
{
	std::printf("%s %lld\n", name, static_cast<long long>(e.tc));
}

constexpr i64 LOWEST = std::numeric_limits<std::int32_t>::min();
constexpr i64 HIGHEST = std::numeric_limits<std::int32_t>::max();

// The command line: the range, the threads, the bins, the inputs asked for
// and the pairs.  Says what is wrong, and returns false, where it is bad.
bool
read_command(int argc, char **argv, Scan &scan, i64 &threads, i64 &bins,
    std::vector<i64> &at)
{
	if (argc < 6 || !parse(argv[1], LOWEST, HIGHEST, scan.from) ||
	    !parse(argv[2], scan.from, HIGHEST, scan.to) ||
	    !parse(argv[3], 1, 4096, threads) ||
	    !parse(argv[4], 1, 100000, bins)) {
		static_cast<void>(std::fputs(
		    "usage: qrtemp-scan FROM TO THREADS BINS AT K1,K0...\n",
		    stderr));
		return false;
	}
	for (const char *word = argv[5];
	     std::strcmp(argv[5], "-") != 0 && word != nullptr;) {
		i64 tc = 0;
		if (!parse(word, LOWEST, HIGHEST, tc)) {
			static_cast<void>(std::fprintf(
			    stderr, "qrtemp-scan: bad input %s\n", word));
			return false;
		}
		at.push_back(tc);
		word = std::strchr(word, ',');
		word = word == nullptr ? nullptr : word + 1;
	}
	for (int a = 6; a < argc; a++) {
		i64 k1 = 0;
		i64 k0 = 0;
		const char *comma = std::strchr(argv[a], ',');
		if (comma == nullptr || !parse(argv[a], LOWEST, HIGHEST, k1) ||
		    !parse(comma + 1, LOWEST, HIGHEST, k0)) {
			static_cast<void>(std::fprintf(
			    stderr, "qrtemp-scan: bad pair %s\n", argv[a]));
			return false;
		}
		scan.pairs.push_back({static_cast<std::int32_t>(k1),
		    static_cast<std::int32_t>(k0)});
	}
	return true;
}

// The range cut into bins of as equal a count as it divides into.
void
make_bins(Scan &scan, i64 bins)
{
	i64 inputs = scan.to - scan.from + 1;
	i64 count = std::min(bins, inputs);
	scan.bins.resize(static_cast<std::size_t>(count));
	for (i64 b = 0; b < count; b++) {
		Bin &bin = scan.bins[static_cast<std::size_t>(b)];
		bin.from = scan.from + inputs * b / count;
		bin.to = scan.from + inputs * (b + 1) / count - 1;
		bin.pairs.assign(scan.pairs.size(), PairPart{});
	}
}

// What every bin found, put together.
struct Whole {
	Extreme d_min, d_max, r_min, r_max;
	Count off, stray;
	std::vector<PairPart> pairs;
};

void
add_pair(PairPart &all, const PairPart &part)
{
	if (part.low.set) {
		keep(all.low, part.low.value, part.low.tc, true);
		keep(all.high, part.high.value, part.high.tc, false);
	}
	// Bins come in order, and each counts the runs that start in it; the
	// first run ends at the first input after it that does not wrap, in
	// its bin or a later one.
	all.runs += part.runs;
	all.wraps += part.wraps;
	if (all.first_wrap == NONE) {
		all.first_wrap = part.first_wrap;
		all.after_first = part.after_first;
	} else if (all.after_first == NONE) {
		all.after_first = part.first_clear;
	}
}

// Writes each bin's line, and puts the bins together.
Whole
write_bins(const Scan &scan)
{
	Whole whole{};
	whole.pairs.assign(scan.pairs.size(), PairPart{});
	for (const Bin &bin : scan.bins) {
		keep(whole.d_min, bin.d_min.value, bin.d_min.tc, true);
		keep(whole.d_max, bin.d_max.value, bin.d_max.tc, false);
		keep(whole.r_min, bin.r_min.value, bin.r_min.tc, true);
		keep(whole.r_max, bin.r_max.value, bin.r_max.tc, false);
		count(whole.off, bin.off.count, bin.off.first);
		count(whole.stray, bin.astray.count, bin.astray.first);
		std::printf("bin %lld %lld %a %a %a %a",
		    static_cast<long long>(bin.from),
		    static_cast<long long>(bin.to), bin.d_min.value,
		    bin.d_max.value, bin.r_min.value, bin.r_max.value);
		for (std::size_t p = 0; p < scan.pairs.size(); p++) {
			const PairPart &part = bin.pairs[p];
			std::printf(" %.0f %.0f %lld", part.low.value,
			    part.high.value,
			    static_cast<long long>(part.wraps));
			add_pair(whole.pairs[p], part);
		}
		std::puts("");
	}
	return whole;
}

void
write_count(const char *name, const Count &c)
{
	std::printf("%s %lld %lld\n", name, static_cast<long long>(c.count),
	    static_cast<long long>(c.count != 0 ? c.first : 0));
}

// Writes the findings over the whole range, then the results at every
// input they name and at those asked for.
void
write_findings(const Scan &scan, const Whole &whole, std::vector<i64> named)
{
	std::printf(
	    "inputs %lld\n", static_cast<long long>(scan.to) - scan.from + 1);
	print_extreme("rtemp_f_low", whole.d_min);
	print_extreme("rtemp_f_high", whole.d_max);
	print_extreme("rtemp_ulp_low", whole.r_min);
	print_extreme("rtemp_ulp_high", whole.r_max);
	write_count("rtemp_off", whole.off);
	write_count("rtemp_astray", whole.stray);
	named.insert(named.end(),
	    {whole.d_min.tc, whole.d_max.tc, whole.r_min.tc, whole.r_max.tc});
	for (const Count &c : {whole.off, whole.stray}) {
		if (c.count != 0)
			named.push_back(c.first);
	}
	for (std::size_t p = 0; p < scan.pairs.size(); p++) {
		const PairPart &all = whole.pairs[p];
		i64 last =
		    all.after_first == NONE ? scan.to : all.after_first - 1;
		std::printf("pair %d %d %lld %lld %lld %lld", scan.pairs[p].k1,
		    scan.pairs[p].k0, static_cast<long long>(all.low.tc),
		    static_cast<long long>(all.high.tc),
		    static_cast<long long>(all.wraps),
		    static_cast<long long>(all.runs));
		named.insert(named.end(), {all.low.tc, all.high.tc});
		if (all.wraps != 0) {
			std::printf(" %lld %lld",
			    static_cast<long long>(all.first_wrap),
			    static_cast<long long>(last));
			named.insert(named.end(), {all.first_wrap, last});
		}
		std::puts("");
	}
	std::sort(named.begin(), named.end());
	named.erase(std::unique(named.begin(), named.end()), named.end());
	for (i64 tc : named)
		print_value(tc, scan.pairs);
}

} // namespace

int
main(int argc, char **argv)
{
	Scan scan;
	i64 threads = 0;
	i64 bins = 0;
	std::vector<i64> at;
	if (!read_command(argc, argv, scan, threads, bins, at))
		return 2;
	make_bins(scan, bins);
	run_threads(scan, static_cast<unsigned>(threads));
	write_findings(scan, write_bins(scan), at);
	return close_stdout("qrtemp-scan");
}

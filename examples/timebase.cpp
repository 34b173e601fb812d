// Converts time stamps between time bases and std::chrono durations, and
// works with fractions: the exact rescaling of qeutil from C++.
#include <qeutil/fraction.hpp>
#include <qeutil/mathematics.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace {

// The values reach %d through variadic arguments, which convert nothing: if num() or den() ever
// returned a type wider than int, this format would have to change with it.
void print(const char* label, qe::Fraction q) { std::printf("  %-34s %d/%d\n", label, q.num(), q.den()); }

}  // namespace

int main() {
  using namespace std::chrono_literals;
  constexpr qe::Fraction mpeg{1, 90000}, pal{1, 25}, ntsc_ticks{1, 30000};

  std::printf("90 kHz time stamps as std::chrono durations (rounded to nearest):\n");
  // Each element is spelled as std::int64_t because a braced list in a range-based for needs one
  // common type to be deduced.
  for (std::int64_t stamp : {std::int64_t{0}, std::int64_t{3003}, std::int64_t{123456789}, std::int64_t{-45}}) {
    // The integral milliseconds force a rounding, while the duration over double below keeps the
    // fraction: 3003 ticks print as 33 ms and 0.033367 s.
    const auto ms = qe::to_duration<std::chrono::milliseconds>(stamp, mpeg);
    const auto exact = qe::to_duration<std::chrono::duration<double>>(stamp, mpeg);
    std::printf("  %10lld -> %lld ms (%.6f s)\n", static_cast<long long>(stamp), static_cast<long long>(ms.count()),
                exact.count());
  }
  std::printf("  40 ms is %lld ticks of 1/90000 s\n", static_cast<long long>(qe::to_ticks(40ms, mpeg)));
  // 3600 s * 30000 / 1001 is about 107892.1 frames, so rounding up gives 107893, one more than the
  // nearest whole frame.
  std::printf("  one hour is %lld frames of 1001/30000 s, or %lld rounded up\n",
              static_cast<long long>(qe::to_ticks(1h, {1001, 30000})),
              static_cast<long long>(qe::to_ticks(1h, {1001, 30000}, qe::Rounding::up)));

  // 7/25 s is 0.28 s, or 8400 ticks. The fallback of 0 would look like a real stamp, so it suits
  // only values known to fit.
  std::printf("\nFrame 7 of 1/25 s in ticks of 1/30000 s: %lld\n",
              static_cast<long long>(qe::rescale(7, pal, ntsc_ticks).value_or(0)));
  std::printf("1001 ticks of 1/30000 s in frames of 1/25 s (0.834), each way:\n");
  const struct {
    const char* name;
    qe::Rounding mode;
  } modes[] = {{"toward zero", qe::Rounding::toward_zero}, {"away from zero", qe::Rounding::away_from_zero},
               {"down", qe::Rounding::down},               {"up", qe::Rounding::up},
               {"nearest", qe::Rounding::nearest}};
  // The optional is dereferenced without a test, which holds because 0.834 frames rounds to 0 or 1
  // in every mode; larger stamps would need a check first. With a positive stamp, down matches
  // toward zero and up matches away from zero.
  for (const auto& m : modes)
    std::printf("  %-15s %lld\n", m.name, static_cast<long long>(*qe::rescale(1001, ntsc_ticks, pal, m.mode)));
  // A conversion that does not fit in 64 bits is empty rather than a sentinel.
  const std::optional<std::int64_t> too_far = qe::rescale(INT64_MAX, {1, 1}, {1, 1000});
  std::printf("  INT64_MAX s in ms: %s\n", too_far ? "fits" : "does not fit in 64 bits");

  std::printf("\nComparing time stamps in different bases:\n");
  // Both stamps are 10 s, and a result of 0 means equal times even though the tick counts differ.
  std::printf("  900000 @ 1/90000 and 10000 @ 1/1000 are %s\n",
              qe::compare_ts(900000, mpeg, 10000, {1, 1000}) == 0 ? "the same time" : "different times");

  std::printf("\nFractions:\n");
  // The limit of 1000 rules out 30000/1001, which is already in lowest terms, so the label is
  // picked from r.exact instead of being fixed.
  const qe::Reduction r = qe::reduce(30000, 1001, 1000);
  print(r.exact ? "30000/1001 within 1000 (exact)" : "30000/1001 within 1000 (nearest)", r.value);
  // The limit leaves room for 2997/100, which is 29.97 itself and not the nearby rate 30000/1001.
  print("29.97 as a fraction", qe::Fraction::from_double(29.97, 100000));
  const qe::Fraction half{1, 2}, third{1, 3};
  print("1/2 + 1/3", half + third);
  print("1/2 - 1/3", half - third);
  print("1/2 * 1/3", half * third);
  print("(1/2) / (1/3)", half / third);
  std::printf("  2/4 == 1/2: %s, 1/3 < 1/2: %s\n", qe::Fraction{2, 4} == half ? "yes" : "no",
              third < half ? "yes" : "no");
  // The array carries its own length into find_nearest, so no closing entry is needed here. The
  // index is dereferenced unchecked, so the list must keep at least one rate.
  const qe::Fraction rates[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}};
  const qe::Fraction measured = qe::Fraction::from_double(29.969, 100000);
  const qe::Fraction nearest = rates[*qe::find_nearest(measured, rates)];
  print("supported rate nearest to 29.969", nearest);
  return 0;
}

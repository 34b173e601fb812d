/* Converts time stamps between the time bases of a few common streams and
 * reduces a few fractions: the exact rescaling and the rational numbers of
 * qeutil at work. */
#include <qeutil/qeutil.h>

#include <inttypes.h>
#include <stdio.h>

/* The label is padded to 34 columns, the width that the rows printed directly in main use too, so
   a change here has to be made there as well. */
static void print_fraction(const char *label, QeFraction q) {
  printf("  %-34s %" PRId32 "/%" PRId32 "\n", label, q.num, q.den);
}

int main(void) {
  /* A time base is the length of one tick in seconds, so a stamp times its base is a time: 90
     ticks of mpeg make one tick of millis. */
  const QeFraction mpeg = {1, 90000}, millis = {1, 1000};
  const QeFraction pal = {1, 25}, ntsc_ticks = {1, 30000};
  const struct {
    const char *name;
    QeRounding mode;
  } modes[] = {
      {"toward zero", QE_ROUND_TOWARD_ZERO}, {"away from zero", QE_ROUND_AWAY_FROM_ZERO},
      {"down", QE_ROUND_DOWN},               {"up", QE_ROUND_UP},
      {"nearest", QE_ROUND_NEAREST},
  };
  /* 3003 ticks are 33.37 ms and become 33; -45 ticks are exactly -0.5 ms, a tie on the negative
     side. */
  const int64_t stamps[] = {0, 3003, 123456789, -45};
  size_t i;

  printf("90 kHz time stamps in milliseconds (rounded to nearest):\n");
  for (i = 0; i < sizeof stamps / sizeof stamps[0]; i++)
    printf("  %10" PRId64 " -> %" PRId64 " ms\n", stamps[i], qe_rescale_q(stamps[i], mpeg, millis));

  /* Frame 7 at 25 fps is 8400 ticks of 1/30000 s exactly; 1001 ticks of
   * 1/30000 s are 0.834 frames of 1/25 s, which each mode rounds its way. */
  printf("\nFrame 7 of 1/25 s in ticks of 1/30000 s: %" PRId64 "\n", qe_rescale_q(7, pal, ntsc_ticks));
  printf("1001 and -1001 ticks of 1/30000 s in frames of 1/25 s (+-0.834):\n");
  /* 1001 * 25 / 30000 is 0.834, so down gives 0 and -1 while toward zero gives 0 and 0: only the
     negative stamp tells these two modes apart, and likewise up from away from zero. */
  for (i = 0; i < sizeof modes / sizeof modes[0]; i++)
    printf("  %-15s %2" PRId64 " %3" PRId64 "\n", modes[i].name,
           qe_rescale_rnd(1001, 25, 30000, modes[i].mode),
           qe_rescale_rnd(-1001, 25, 30000, modes[i].mode));
  /* The product needs more than 64 bits, but the quotient is below INT64_MAX because 1000/1001 is
     less than one, so the result still fits. */
  printf("\nA product beyond 64 bits, exactly: INT64_MAX * 1000 / 1001 = %" PRId64 "\n",
         qe_rescale(INT64_MAX, 1000, 1001));

  printf("\nComparing time stamps in different bases:\n");
  printf("  900000 @ 1/90000 vs 10000 @ 1/1000: %d\n", qe_compare_ts(900000, mpeg, 10000, millis));
  /* One tick of 1/90000 s past 10 s would vanish if the stamp were first rounded to milliseconds,
     so the comparison has to be made on the exact values. */
  printf("  900001 @ 1/90000 vs 10000 @ 1/1000: %d\n", qe_compare_ts(900001, mpeg, 10000, millis));
  /* 250 frames are 10 s and 299700 ticks are 9.99 s, so the first stamp is the later one. */
  printf("  250 @ 1/25 vs 299700 @ 1/30000:      %d\n", qe_compare_ts(250, pal, 299700, ntsc_ticks));

  printf("\nFractions:\n");
  {
    int32_t num, den;
    /* 30000 and 1001 share no factor and 30000 is over the limit of 1000, so no exact result
       exists; a zero return marks the approximation. */
    int exact = qe_reduce(&num, &den, 30000, 1001, 1000);
    printf("  %-34s %" PRId32 "/%" PRId32 " (%s)\n", "30000/1001 within 1000", num, den,
           exact ? "exact" : "nearest");
    /* Both numbers divide by 240, which leaves 16/9, well within 100. */
    exact = qe_reduce(&num, &den, 1920 * 2, 1080 * 2, 100);
    printf("  %-34s %" PRId32 "/%" PRId32 " (%s)\n", "3840/2160 within 100", num, den,
           exact ? "exact" : "nearest");
  }
  print_fraction("29.97 as a fraction", qe_d2q(29.97, 100000));
  print_fraction("pi within 1000", qe_d2q(3.14159265358979, 1000));
  {
    const QeFraction half = {1, 2}, third = {1, 3};
    print_fraction("1/2 + 1/3", qe_add_q(half, third));
    print_fraction("1/2 - 1/3", qe_sub_q(half, third));
    print_fraction("1/2 * 1/3", qe_mul_q(half, third));
    print_fraction("(1/2) / (1/3)", qe_div_q(half, third));
  }
  {
    /* The call below gets no count, so the {0, 0} entry has to stay last to end the list. */
    const QeFraction rates[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {0, 0}};
    const QeFraction measured = qe_d2q(29.969, 100000);
    const QeFraction nearest = rates[qe_find_nearest_q_idx(measured, rates)];
    printf("  %-34s %" PRId32 "/%" PRId32 "\n", "supported rate nearest to 29.969", nearest.num,
           nearest.den);
  }
  return 0;
}

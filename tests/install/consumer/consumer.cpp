// A C++ program outside the project that uses an installed copy of the
// library: the C headers from C++, an allocated result owned by a smart
// pointer, fractions by value. It prints the library's version on its first
// line and "ok" when every check passed.
#include <qeutil/qeutil.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// qeutil::qeutil asks nothing of the C++ standard: this program stays C++17.
static_assert(__cplusplus == 201703L, "the C interface's target must not raise the C++ standard");

namespace {

struct QeFree {
  void operator()(void *block) const { qe_free(block); }
};

bool check(bool passed, const char *what) {
  if (!passed) std::printf("%s\n", what);
  return passed;
}

}  // namespace

int main() {
  const std::uint32_t version = qeutil_version();
  std::printf("qeutil %u.%u.%u\n", version >> 16, (version >> 8) & 255, version & 255);

  const std::unique_ptr<char, QeFree> text(qe_d2str(0.5));
  const QeFraction three_quarters = qe_d2q(0.75, 100);
  const std::vector<QeFraction> rates = {{24, 1}, {25, 1}, {30, 1}, {0, 0}};
  double normal[2];
  QeLaggedFibonacci generator;
  qe_lfg_init(&generator, 1);
  qe_bmg_get(&generator, normal);

  bool passed = check(text && std::string(text.get()) == "0.500000", "qe_d2str(0.5) is not 0.500000");
  passed &= check(three_quarters.num == 3 && three_quarters.den == 4, "qe_d2q(0.75) is not 3/4");
  passed &= check(qe_find_nearest_q_idx({2997, 100}, rates.data()) == 2, "29.97 is not nearest to 30");
  passed &= check(normal[0] == normal[0] && normal[1] == normal[1], "qe_bmg_get gave NaN");
  if (passed) std::printf("ok\n");
  return passed ? 0 : 1;
}

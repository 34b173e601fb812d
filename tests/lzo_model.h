// A plain restatement of the LZO1X decoder's observable behaviour: one byte at
// a time, positions as indices, every copy exact. The tests and the fuzz target
// compare qe_lzo1x_decode with it: flags, both counts and the decoded bytes.
#ifndef QEUTIL_TESTS_LZO_MODEL_H
#define QEUTIL_TESTS_LZO_MODEL_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace lzo_model {

struct Result {
  int flags = 0;
  std::int64_t in_left = 0;
  std::int64_t out_left = 0;
  std::vector<std::uint8_t> out;  // the decoded bytes only
};

// |in| holds |in_size| stream bytes followed by 7 padding bytes. Reading past
// those aborts: the decoder's reach is part of what is being modelled.
inline Result decode(const std::uint8_t* in, std::size_t in_size, std::size_t out_size) {
  constexpr int kIn = 1, kOut = 2, kBad = 4, kMalformed = 8;
  const std::int64_t in_end = static_cast<std::int64_t>(in_size);
  const std::int64_t out_end = static_cast<std::int64_t>(out_size);
  std::int64_t ip = 0, op = 0;
  Result r;
  r.out.resize(out_size);
  int& flags = r.flags;

  auto next = [&]() -> std::int64_t {
    if (ip >= in_end + 7) std::abort();
    return in[ip++];
  };
  auto length_byte = [&]() -> std::int64_t {
    if (ip < in_end) return in[ip++];
    flags |= kIn;
    return 1;
  };
  auto extension = [&]() -> std::int64_t {
    for (std::int64_t zeros = 0;; ++zeros) {
      const std::int64_t c = length_byte();
      if (c != 0) return 255 * zeros + c;
    }
  };
  auto literals = [&](std::int64_t n) {
    if (n > in_end - ip) {
      n = std::max<std::int64_t>(in_end - ip, 0);
      flags |= kIn;
    }
    if (n > out_end - op) {
      n = out_end - op;
      flags |= kOut;
    }
    for (std::int64_t i = 0; i < n; ++i) r.out[static_cast<std::size_t>(op++)] = in[ip++];
  };
  auto match = [&](std::int64_t n, std::int64_t dist) {
    if (dist > op || dist < 1) {
      flags |= kBad;
      return;
    }
    if (n > out_end - op) {
      n = out_end - op;
      flags |= kOut;
    }
    for (std::int64_t i = 0; i < n; ++i, ++op)
      r.out[static_cast<std::size_t>(op)] = r.out[static_cast<std::size_t>(op - dist)];
  };

  // The trailing-literal count of the last match (or of a short opening run).
  std::int64_t state = 0;
  std::int64_t x = next();
  if (x > 17) {
    const std::int64_t n = x - 17;
    literals(n);
    x = next();
    if (ip > in_end) flags |= kIn;
    if (flags == 0 && x < 16) {
      if (n >= 4) flags |= kMalformed;
      else state = n;
    }
  } else if (in_size == 0) {
    flags |= kIn;
  }

  // An instruction runs only when all its bytes are inside the input; after a
  // cut copy the next byte is consumed but not decoded.
  while (flags == 0) {
    std::int64_t n, dist, t;
    if (x < 16 && state == 0) {
      const std::int64_t length = (x & 15) != 0 ? 3 + (x & 15) : 18 + extension();
      if (flags != 0) break;
      literals(length);
      x = next();
      if (flags != 0) break;
      if (x >= 16) continue;
      const std::int64_t b = next();
      n = 3;
      dist = 2049 + (x >> 2) + 4 * b;
      t = x & 3;
    } else if (x < 16) {
      const std::int64_t b = next();
      n = 2;
      dist = 1 + (x >> 2) + 4 * b;
      t = x & 3;
    } else if (x < 32) {
      const std::int64_t length = (x & 7) != 0 ? (x & 7) : 7 + extension();
      if (flags != 0) break;
      const std::int64_t d = next(), e = next();
      dist = 16384 + ((x & 8) != 0 ? 16384 : 0) + (d >> 2) + 64 * e;
      if (ip > in_end) {
        flags |= kIn;
        break;
      }
      if (dist == 16384) {
        if (length != 1) flags |= kMalformed;
        break;
      }
      n = length + 2;
      t = d & 3;
    } else if (x < 64) {
      n = (x & 31) != 0 ? (x & 31) + 2 : 33 + extension();
      if (flags != 0) break;
      const std::int64_t d = next(), e = next();
      dist = 1 + (d >> 2) + 64 * e;
      t = d & 3;
    } else {
      const std::int64_t b = next();
      n = (x >> 5) + 1;
      dist = 1 + ((x >> 2) & 7) + 8 * b;
      t = x & 3;
    }
    if (ip > in_end) {
      flags |= kIn;
      break;
    }
    match(n, dist);
    literals(t);
    state = t;
    x = next();
  }

  r.in_left = std::max<std::int64_t>(in_end - ip, 0);
  r.out_left = out_end - op;
  r.out.resize(static_cast<std::size_t>(op));
  return r;
}

}  // namespace lzo_model

#endif  // QEUTIL_TESTS_LZO_MODEL_H

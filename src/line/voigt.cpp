#include "line/voigt.hpp"

namespace tavek {

float evaluate_voigt(float a, float v) {
  const VoigtTables& t = VOIGT_TABLES;
  const float w = 10.0f * v;
  // w is compared before it is truncated, so that no offset, however far out,
  // converts out of the int range; for w >= 0 the branches are those of j = int(w).
  if (w < 40.0f) {
    const int j = static_cast<int>(w);
    const float p = w - static_cast<float>(j);
    const float a2 = a * a;
    return t.h0[j] + a * t.h1[j] + a2 * t.h2[j] +
           p * ((t.h0[j + 1] - t.h0[j]) + a * (t.h1[j + 1] - t.h1[j]) +
                a2 * (t.h2[j + 1] - t.h2[j]));
  }
  if (w < 120.0f) {
    const int j = static_cast<int>(w);
    const int m = j / 2;
    const int b = m + 20;  // H1 index of v_b = 2m/10 on the 0.2 grid (4.0 is index 40)
    const float p = (w - static_cast<float>(2 * m)) / 2.0f;
    return a * (t.h1[b] + p * (t.h1[b + 1] - t.h1[b]));
  }
  const float v2 = v * v;
  return a * (0.56419f + 0.846f / v2) / v2;
}

}  // namespace tavek

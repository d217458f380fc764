// Segment averaging: the trapezoidal mean of a sampled quantity over a
// quality time step (MEAN) and the segment values of every junction from
// the channels that enter it (AVGSG).
#include <cmath>

#include "quality/quality.h"

namespace rivnet {

// Mean of buf(row, 1..m), m >= 2 equally spaced samples that include both
// ends of the interval: (x1/2 + x2 + ... + x(m-1) + xm/2) / (m - 1). The
// halved end points are stored, and the sum is stored after each addition
// in the order of the samples.
real MEAN(const Run& r, const std::vector<real>& buf, int row, int m) {
    const real* x = buf.data() + static_cast<std::size_t>(row) * r.s.sample_cols;
    const real first = store(wide(x[1]) * 0.5f);
    const real last = store(wide(x[m]) * 0.5f);
    real sum = 0.0f;
    sum = store(wide(sum) + first);
    for (int k = 2; k < m; ++k) sum = store(wide(sum) + x[k]);
    sum = store(wide(sum) + last);
    return store(wide(sum) / wide(m - 1));
}

void avgsg_with_volumes(Run& r, const real* vol) {
    State& s = r.s;
    for (int j = 1; j <= s.NJ; ++j) {
        real sw = 0.0f;   // sum of channel water volumes
        real sv = 0.0f;   // volume-weighted speed
        real sc = 0.0f;   // flow resolved along x
        real ss = 0.0f;   // flow resolved along y
        // Every slot is looked at: an empty slot (0 or negative) is skipped
        // and later slots still count.
        for (int k = 1; k <= MAXJC; ++k) {
            const int n = s.JCHAN[j][k];
            if (n <= 0 || n > s.channel_slots()) continue;
            const real w = store(wide(s.DAVG[n]) * s.WIDTH[n] * s.CLEN[n]);
            sv = store(wide(sv) + std::fabs(wide(s.VAVG[n])) * w);
            sw = store(wide(sw) + w);
            sc = store(wide(sc) + std::cos(wide(s.CDIR[n])) * s.QAVG[n]);
            ss = store(wide(ss) + std::sin(wide(s.CDIR[n])) * s.QAVG[n]);
        }
        // A junction without channel water has no speed; one without
        // surface area no depth.
        s.SEGVEL[j] = sw == 0.0f ? 0.0f : store(wide(sv) / sw);
        s.SEGDEP[j] = s.SURF[j] == 0.0f ? 0.0f : store(wide(vol[j]) / s.SURF[j]);
        s.SEGFLO[j] = store(std::sqrt(wide(ss) * ss + wide(sc) * sc));
        if (sc == 0.0f && ss == 0.0f) sc = 1.0f;
        s.SEGDIR[j] = store(std::atan2(wide(ss), wide(sc)) * 180.0f / 3.14159f);
    }
}

void AVGSG(Run& r) { avgsg_with_volumes(r, r.s.VOL); }

}  // namespace rivnet

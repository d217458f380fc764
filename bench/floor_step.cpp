// The floor: the cycle of the model (variable flows, wind, the two-stage
// Runge-Kutta step with its boundary heads) written in plain `float`
// arithmetic, every intermediate a float and the friction power a float
// power. It runs the benchmark network of NET.TXT (written by gen_bench.py)
// for the same number of cycles as the long run, with no input cards, no
// listing and no files, and prints its time per channel-step. The engine's
// time divided by this one is the cost of its number rules and its files.
//
//     floor_step NET.TXT [cycles]
//
// Output, one line: cycles, channels, seconds, ns per channel-step, and the
// final heads of junctions 10, 50 and 100 (to compare with the engine).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int MAXJ = 200, MAXC = 200, MAXJC = 10, MAXVF = 5, MAXPT = 100, MAXSEA = 5,
              MAXWIND = 100;

struct Net {
    int NJ = 0, NC = 0, NCYC = 0, NSEA = 0;
    float DELT = 0, DT = 0, HDELT = 0, G = 9.807f, TIME = 0, THALF = 0;
    // junctions
    float SURF[MAXJ + 1], HEAD[MAXJ + 1], HHALF[MAXJ + 1], VOL[MAXJ + 1], QJC[MAXJ + 1],
        QVFSUM[MAXJ + 1], QINOUT[MAXJ + 1];
    int JCHAN[MAXJ + 1][MAXJC + 1];
    // channels
    float CLEN[MAXC + 1], WIDTH[MAXC + 1], DEPTH[MAXC + 1], CDIR[MAXC + 1], ROUGH[MAXC + 1],
        VEL[MAXC + 1], AREA[MAXC + 1], GNSQ[MAXC + 1], VHALF[MAXC + 1], AHALF[MAXC + 1],
        FLOW[MAXC + 1], WINDT[MAXC + 1], ACMOM[MAXC + 1], ACFRIC[MAXC + 1], ACGRAV[MAXC + 1],
        ACWIND[MAXC + 1];
    int JEND[MAXC + 1][3];
    // harmonic boundaries
    float COEF[MAXSEA + 1][8], W[MAXSEA + 1], TB0[MAXSEA + 1];
    // variable flows
    int NVF = 0, JVF[MAXVF + 1], NPVF[MAXVF + 1], ITVF[MAXVF + 1][MAXPT + 2], KVF[MAXVF + 1];
    float QVF[MAXVF + 1][MAXPT + 2], QVFJ[MAXVF + 1][MAXJ + 1];
    // wind
    int NWIND = 0, IWIND = 0;
    float WSPD[MAXWIND + 1], WDIR[MAXWIND + 1], TWIND[MAXWIND + 1], DSPD = 0, DDIR = 0, PERW = 0,
        NWRAPW = 0;
};

float card_seconds(float day, float hour, float minute) {
    return (day - 1.0f) * 86400.0f + hour * 3600.0f + minute * 60.0f;
}

bool load(const char* path, Net& s) {
    std::ifstream in(path);
    if (!in) return false;
    in >> s.NJ >> s.NC >> s.NCYC >> s.DELT >> s.NSEA;
    for (int j = 1; j <= s.NJ; ++j) {
        int k;
        in >> s.HEAD[j] >> s.SURF[j] >> k;
        for (int l = 1; l <= MAXJC; ++l) s.JCHAN[j][l] = 0;
        for (int l = 1; l <= k; ++l) in >> s.JCHAN[j][l];
    }
    for (int n = 1; n <= s.NC; ++n)
        in >> s.CLEN[n] >> s.WIDTH[n] >> s.DEPTH[n] >> s.CDIR[n] >> s.ROUGH[n] >> s.VEL[n] >>
            s.JEND[n][1] >> s.JEND[n][2];
    for (int i = 1; i <= s.NSEA; ++i) {
        float period, tb0;
        in >> period >> tb0;
        for (int k = 1; k <= 7; ++k) in >> s.COEF[i][k];
        period *= 3600.0f;
        s.TB0[i] = tb0 * 3600.0f;
        s.W[i] = 6.2832f / period;
    }
    int ncf;
    in >> ncf;
    for (int j = 1; j <= s.NJ; ++j) s.QJC[j] = 0;
    for (int i = 0; i < ncf; ++i) {
        int j;
        float q;
        in >> j >> q;
        s.QJC[j] = q;
    }
    in >> s.NVF;
    for (int k = 1; k <= s.NVF; ++k) {
        in >> s.JVF[k] >> s.NPVF[k];
        for (int p = 1; p <= s.NPVF[k]; ++p) {
            float d, h, m;
            in >> d >> h >> m >> s.QVF[k][p];
            s.ITVF[k][p] = static_cast<int>(card_seconds(d, h, m) / s.DELT);
        }
    }
    in >> s.NWIND;
    for (int k = 1; k <= s.NWIND; ++k) {
        float d, h, m;
        in >> d >> h >> m >> s.WSPD[k] >> s.WDIR[k];
        s.TWIND[k] = card_seconds(d, h, m);
        if (s.TWIND[k] <= 0.0f) s.IWIND = k;
    }
    return static_cast<bool>(in);
}

void set_wind_interval(Net& s) {
    const int k = s.IWIND;
    s.DSPD = (s.WSPD[k + 1] - s.WSPD[k]) / (s.TWIND[k + 1] - s.TWIND[k]);
    s.DDIR = (s.WDIR[k + 1] - s.WDIR[k]) / (s.TWIND[k + 1] - s.TWIND[k]);
}

void setup(Net& s) {
    s.DT = s.DELT;
    s.HDELT = s.DELT / 2.0f;
    for (int n = 1; n <= s.NC; ++n) {
        s.AREA[n] = s.DEPTH[n] * s.WIDTH[n];
        s.GNSQ[n] = s.ROUGH[n] * s.ROUGH[n] * s.G;
        if (s.JEND[n][1] >= s.JEND[n][2]) std::swap(s.JEND[n][1], s.JEND[n][2]);
        s.CDIR[n] = s.CDIR[n] * 3.1416f / 180.0f;
    }
    for (int j = 1; j <= s.NJ; ++j) {
        float s1 = 0, s2 = 0;
        for (int l = 1; l <= MAXJC && s.JCHAN[j][l] != 0; ++l) {
            const int n = s.JCHAN[j][l];
            s1 += s.WIDTH[n] * s.CLEN[n];
            s2 += s.WIDTH[n] * s.CLEN[n] * s.DEPTH[n];
        }
        s.VOL[j] = s2 / s1 * s.SURF[j];
        s.HHALF[j] = s.HEAD[j];
    }
    for (int k = 1; k <= s.NVF; ++k) {
        s.KVF[k] = 1;
        for (int j = 1; j <= s.NJ; ++j) s.QVFJ[k][j] = 0;
    }
    if (s.NWIND > 0) set_wind_interval(s);
    s.PERW = s.NWIND > 0 ? s.TWIND[s.NWIND] - s.TWIND[1] : 0;
}

float boundary_head(const Net& s, int i, float t) {
    const float x = t - s.TB0[i];
    float head = s.COEF[i][1];
    for (int j = 1; j <= 3; ++j) {
        head += s.COEF[i][j + 1] * std::sin(static_cast<float>(j) * s.W[i] * x);
        head += s.COEF[i][j + 4] * std::cos(static_cast<float>(j) * s.W[i] * x);
    }
    return head;
}

void flows(Net& s, int icyc) {
    for (int k = 1; k <= s.NVF; ++k) {
        const int p = s.KVF[k];
        if (icyc == s.ITVF[k][p + 1]) s.KVF[k] = p + 1;
        const int j = s.JVF[k];
        s.QVFSUM[j] = 0;
        const float el = static_cast<float>(icyc - s.ITVF[k][p]);
        const float dc = static_cast<float>(s.ITVF[k][p + 1] - s.ITVF[k][p]);
        s.QVFJ[k][j] = el * (s.QVF[k][p + 1] - s.QVF[k][p]) / dc + s.QVF[k][p];
    }
    for (int k = 1; k <= s.NVF; ++k)
        for (int j = 1; j <= s.NJ; ++j) s.QVFSUM[j] += s.QVFJ[k][j];
    for (int j = 1; j <= s.NJ; ++j) s.QINOUT[j] = s.QJC[j] + s.QVFSUM[j];
}

void wind(Net& s) {
    if (s.NWIND <= 0) return;
    const float t = s.TIME;
    const int k0 = s.IWIND;
    if (t >= s.PERW * s.NWRAPW + s.TWIND[k0 + 1]) {
        if (k0 + 1 < s.NWIND) {
            s.IWIND = k0 + 1;
        } else {
            s.IWIND = 1;
            s.NWRAPW += 1.0f;
        }
        set_wind_interval(s);
    }
    const int k = s.IWIND;
    const float tel = t - (s.TWIND[k] + s.NWRAPW * s.PERW);
    const float speed = s.WSPD[k] + tel * s.DSPD;
    const float dir = (s.WDIR[k] + tel * s.DDIR) * 3.1416f / 180.0f;
    for (int n = 1; n <= s.NC; ++n) {
        const float theta = s.CDIR[n];
        float v = s.VEL[n];
        const float q = speed * speed + v * v - 2.0f * speed * v * std::cos(theta - dir);
        if (v == 0.0f) v = s.VEL[n] = 1.0E-6f;
        const float ry = speed * std::sin(dir) - v * std::sin(theta);
        const float rx = speed * std::cos(dir) - v * std::cos(theta);
        const float a = std::atan2(ry, rx);
        s.WINDT[n] = 0.0026f / s.DEPTH[n] * 0.001165f * q * std::cos(a - theta);
    }
}

struct Rates {
    float mom, fric, grav, wind, sum;
};

inline Rates rates(const Net& s, int n, float u, float rad, float yl, float yh, float dh, float ts) {
    const float cf = s.GNSQ[n] / std::pow(rad, 1.3333334f);
    const float dhdt = dh / ts;
    const float slope = (yh - yl) / s.CLEN[n];
    const float dvdx = -(slope * u + dhdt) / rad;
    Rates a;
    a.mom = -dvdx * u;
    a.fric = -std::fabs(u) * (cf * u);
    a.grav = -slope * s.G;
    a.wind = s.WINDT[n];
    a.sum = a.mom + a.fric + a.grav + a.wind;
    return a;
}

inline float outflow(const Net& s, int j) {
    float S = s.QINOUT[j];
    for (int l = 1; l <= MAXJC; ++l) {
        const int n = s.JCHAN[j][l];
        if (n == 0) break;
        if (s.JEND[n][1] == j) S += s.FLOW[n];
        if (s.JEND[n][2] == j) S -= s.FLOW[n];
    }
    return S;
}

inline float end_change(const Net& s, int n, const float* to, const float* from) {
    const int L = s.JEND[n][1], H = s.JEND[n][2];
    return ((to[H] - from[H]) + (to[L] - from[L])) / 2.0f;
}

// Returns false when a velocity reaches the limit (the engine would stop).
bool runkut(Net& s) {
    for (int n = 1; n <= s.NC; ++n) {
        const int L = s.JEND[n][1], H = s.JEND[n][2];
        s.DEPTH[n] = s.AREA[n] / s.WIDTH[n];
        const float dh = end_change(s, n, s.HEAD, s.HHALF);
        const Rates a = rates(s, n, s.VEL[n], s.DEPTH[n], s.HEAD[L], s.HEAD[H], dh, s.HDELT);
        s.VHALF[n] = s.VEL[n] + a.sum * s.HDELT;
        s.FLOW[n] = s.AREA[n] * s.VHALF[n];
    }
    for (int i = 1; i <= s.NSEA; ++i) s.HHALF[i] = boundary_head(s, i, s.THALF);
    for (int j = s.NSEA + 1; j <= s.NJ; ++j) s.HHALF[j] = s.HEAD[j] - outflow(s, j) * s.HDELT / s.SURF[j];
    for (int j = 1; j <= s.NJ; ++j) s.VOL[j] += (s.HHALF[j] - s.HEAD[j]) * s.SURF[j];

    for (int n = 1; n <= s.NC; ++n) {
        const int L = s.JEND[n][1], H = s.JEND[n][2];
        const float dh = end_change(s, n, s.HHALF, s.HEAD);
        s.AHALF[n] = dh * s.WIDTH[n] + s.AREA[n];
        s.DEPTH[n] = s.AHALF[n] / s.WIDTH[n];
        const Rates a = rates(s, n, s.VHALF[n], s.DEPTH[n], s.HHALF[L], s.HHALF[H], dh, s.HDELT);
        s.VEL[n] = s.VEL[n] + a.sum * s.DT;
        s.FLOW[n] = s.AHALF[n] * s.VEL[n];
        s.ACMOM[n] = a.mom;
        s.ACFRIC[n] = a.fric;
        s.ACGRAV[n] = a.grav;
        s.ACWIND[n] = a.wind;
    }
    for (int i = 1; i <= s.NSEA; ++i) s.HEAD[i] = boundary_head(s, i, s.TIME);
    for (int j = s.NSEA + 1; j <= s.NJ; ++j) s.HEAD[j] = s.HEAD[j] - outflow(s, j) * s.DT / s.SURF[j];
    for (int j = 1; j <= s.NJ; ++j) s.VOL[j] += (s.HEAD[j] - s.HHALF[j]) * s.SURF[j];

    for (int n = 1; n <= s.NC; ++n) {
        const float dh = end_change(s, n, s.HEAD, s.HHALF);
        s.AREA[n] = dh * s.WIDTH[n] + s.AHALF[n];
        s.DEPTH[n] = s.AREA[n] / s.WIDTH[n];
    }
    bool ok = true;
    for (int n = 1; n <= s.NC; ++n)
        if (!(s.VEL[n] < 20.0f)) ok = false;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: floor_step NET.TXT [cycles]\n");
        return 2;
    }
    static Net s;   // about 60 kB of tables; kept off the stack
    if (!load(argv[1], s)) {
        std::fprintf(stderr, "floor_step: cannot read %s\n", argv[1]);
        return 2;
    }
    if (argc > 2) s.NCYC = std::stoi(argv[2]);
    setup(s);
    const auto t0 = std::chrono::steady_clock::now();
    bool ok = true;
    for (int icyc = 1; icyc <= s.NCYC && ok; ++icyc) {
        s.THALF = s.TIME + s.HDELT;
        s.TIME = s.TIME + s.DT;
        flows(s, icyc);
        wind(s);
        ok = runkut(s);
    }
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%d %d %.6f %.3f %.4f %.4f %.4f%s\n", s.NCYC, s.NC, sec,
                sec * 1e9 / (static_cast<double>(s.NCYC) * s.NC), s.HEAD[10], s.HEAD[50], s.HEAD[100],
                ok ? "" : " LIMIT");
    return 0;
}

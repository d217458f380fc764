// The structure laws (structures/laws.h).
#include "structures/laws.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace rivnet::laws {

double weir(double up, double down, double crest, double width, double cd, double n) {
    const double h1 = up - crest;
    if (!(h1 > 0) || !(width > 0)) return 0;
    const double free = cd * (2.0 / 3.0) * std::sqrt(2.0 * G / 3.0) * width * std::pow(h1, 1.5);
    const double h2 = down - crest;
    if (!(h2 > 0)) return free;
    const double ratio = std::min(h2 / h1, 1.0);
    return free * std::pow(1.0 - std::pow(ratio, n), 0.385);
}

double gate(double up, double down, double sill, double width, double opening, double cd, double cw) {
    const double h1 = up - sill;
    if (!(h1 > 0) || !(opening > 0) || !(width > 0)) return 0;
    if (h1 <= opening) return weir(up, down, sill, width, cw);
    const double head = up - std::max(down, sill + opening / 2.0);
    return head > 0 ? cd * width * opening * std::sqrt(2.0 * G * head) : 0.0;
}

double orifice(double up, double down, double invert, double area, double cd) {
    const double head = up - std::max(down, invert);
    return head > 0 && area > 0 ? cd * area * std::sqrt(2.0 * G * head) : 0.0;
}

void circle_segment(double d, double y, double& area, double& perimeter) {
    y = std::clamp(y, 0.0, d);
    const double theta = 2.0 * std::acos(std::clamp(1.0 - 2.0 * y / d, -1.0, 1.0));
    area = d * d / 8.0 * (theta - std::sin(theta));
    perimeter = d * theta / 2.0;
}

double culvert(double up, double down, double invert, double diameter, double length, double manning,
               double k_entrance, double k_exit) {
    const double y = std::min(up - invert, diameter);
    const double dh = up - std::max(down, invert);
    if (!(y > 0) || !(dh > 0)) return 0;
    double a = 0, p = 0;
    circle_segment(diameter, y, a, p);
    if (!(a > 0) || !(p > 0)) return 0;
    const double r = a / p;
    const double k = k_entrance + k_exit + 2.0 * G * manning * manning * length / std::pow(r, 4.0 / 3.0);
    if (!(k > 0)) return 0;
    return a * std::sqrt(2.0 * G * dh / k);
}

}  // namespace rivnet::laws

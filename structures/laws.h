// The laws of the structures: the flow through a weir, a gate, a culvert,
// from the heads on its two sides. Each takes the upstream head `up` and the
// downstream head `down` (up >= down, m) and gives the flow from up to down
// (m3/s, >= 0), in double precision. Which side is up, one-way rules and the
// limit that keeps the explicit step stable are the caller's
// (structures/links.cpp).
#pragma once

namespace rivnet::laws {

constexpr double G = 9.807;   // the model's gravitational acceleration, m/s2

// Broad-crested weir of crest `crest`, width `width`, dimensionless
// coefficient `cd` (1 for the ideal weir):
//   free:      Q = cd (2/3) sqrt(2 g / 3) b H1^1.5,  H1 = up - crest;
//   submerged: Q = Q_free (1 - (H2/H1)^n)^0.385,     H2 = down - crest > 0
// (Villemonte's submergence law, n the weir's exponent, 1.5 by default).
double weir(double up, double down, double crest, double width, double cd, double n = 1.5);

// Gate (or orifice) of sill `sill`, width `width` and opening height
// `opening` above the sill:
//   opening above the water (H1 = up - sill <= opening): the weir over the
//   sill with coefficient `cw`;
//   otherwise Q = cd b a sqrt(2 g (up - max(down, sill + a/2))): free with the
//   head over the opening's centre while the downstream level is below it,
//   submerged with the head difference once it is above.
double gate(double up, double down, double sill, double width, double opening, double cd, double cw);

// Orifice of area `area` whose opening lies at `invert` (a reservoir's
// connection): Q = cd A sqrt(2 g (up - max(down, invert))).
double orifice(double up, double down, double invert, double area, double cd);

// Circular culvert or pipe of invert `invert`, diameter `diameter`, length
// `length`, Manning's n `manning`, entrance and exit loss coefficients:
//   Q = A sqrt(2 g dh / K),  K = k_entrance + k_exit + 2 g n^2 L / R^(4/3),
// A and R = A/P of the wetted part (depth min(up - invert, D)), dh = up -
// max(down, invert). Full-pipe flow when the barrel is full; the same form
// with the part-full section otherwise.
double culvert(double up, double down, double invert, double diameter, double length, double manning,
               double k_entrance, double k_exit);

// Area and wetted perimeter of a circle of diameter d filled to depth y.
void circle_segment(double d, double y, double& area, double& perimeter);

}  // namespace rivnet::laws

CONTINUITY BALANCE
ESTUARY - BRANCHED TIDAL ESTUARY, 40 JUNCTIONS, 44 CHANNELS
M2 TIDE AT THE MOUTH, RIVER AND TRIBUTARY INFLOWS, FLOOD ON TRIBUTARY A, WIND
deck      ESTUARY.DAT
status    completed
cycles    1 to 4800 (4800 cycles, 432000 s)

storage: the water held by junctions 2 to 40
  initial storage                                 595424517.875 m3
  final storage                                   535262065.800 m3
  storage gain                                    -60162452.075 m3

inflows (+) and withdrawals (-)
  constant flows in                                75600000.000 m3
  constant flows out                               -3456000.000 m3
  variable flows in                                52142760.001 m3
  variable flows out                                      0.000 m3
  seaward boundary at junction 1                 -184449208.091 m3
  net inflow                                      -60162448.090 m3

  continuity error (gain - net inflow)                   -3.985 m3
  volume moved across the network's edge         3280693093.054 m3
  continuity error / volume moved                     -0.000000 %

largest junction imbalances (storage gain - inflow)
  junction 3                                            -12.214 m3
  junction 6                                             12.067 m3
  junction 2                                             -9.508 m3
  junction 4                                              5.941 m3
  junction 5                                             -5.770 m3

CONTINUITY BALANCE
ESTUARY - BRANCHED TIDAL ESTUARY, 40 JUNCTIONS, 44 CHANNELS
M2 TIDE AT THE MOUTH, RIVER AND TRIBUTARY INFLOWS, FLOOD ON TRIBUTARY A, WIND
deck      ESTUARY.DAT
status    completed
cycles    1 to 4800 (4800 cycles, 432000 s)

storage: the water held by junctions 2 to 40
  initial storage                                 595424517.875 m3
  final storage                                   536044572.477 m3
  storage gain                                    -59379945.398 m3

inflows (+) and withdrawals (-)
  constant flows in                                54000000.000 m3
  constant flows out                               -3456000.000 m3
  variable flows in                                52142760.001 m3
  variable flows out                                      0.000 m3
  seaward boundary at junction 1                 -162066709.890 m3
  net inflow                                      -59379949.890 m3

  continuity error (gain - net inflow)                    4.491 m3
  volume moved across the network's edge         3213783881.640 m3
  continuity error / volume moved                      0.000000 %

largest junction imbalances (storage gain - inflow)
  junction 2                                             13.982 m3
  junction 6                                            -12.132 m3
  junction 11                                             6.866 m3
  junction 9                                             -6.608 m3
  junction 4                                              4.605 m3

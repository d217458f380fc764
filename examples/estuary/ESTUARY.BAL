CONTINUITY BALANCE
ESTUARY - BRANCHED TIDAL ESTUARY, 40 JUNCTIONS, 44 CHANNELS
M2 TIDE AT THE MOUTH, RIVER AND TRIBUTARY INFLOWS, FLOOD ON TRIBUTARY A, WIND
deck      ESTUARY.DAT
status    stopped at cycle 1: rivnet: --crs EPSG:99999: no coordinate reference system of that code in the PROJ database
cycles    1 to 1 (1 cycles, 90 s)

storage: the water held by junctions 2 to 40
  initial storage                                 595424517.875 m3
  final storage                                   595449259.675 m3
  storage gain                                        24741.800 m3

inflows (+) and withdrawals (-)
  constant flows in                                   15750.000 m3
  constant flows out                                   -720.000 m3
  variable flows in                                    3600.000 m3
  variable flows out                                      0.000 m3
  seaward boundary at junction 1                       6111.791 m3
  net inflow                                          24741.791 m3

  continuity error (gain - net inflow)                    0.009 m3
  volume moved across the network's edge              26181.791 m3
  continuity error / volume moved                      0.000033 %

largest junction imbalances (storage gain - inflow)
  junction 13                                             0.006 m3
  junction 10                                            -0.005 m3
  junction 17                                             0.004 m3
  junction 21                                             0.004 m3
  junction 11                                            -0.004 m3

CONTINUITY BALANCE
ESTUARY - BRANCHED TIDAL ESTUARY, 40 JUNCTIONS, 44 CHANNELS
M2 TIDE AT THE MOUTH, RIVER AND TRIBUTARY INFLOWS, FLOOD ON TRIBUTARY A, WIND
deck      ESTUARY.DAT
status    stopped at cycle 1: rivnet: --crs EPSG:99999: no coordinate reference system of that code in the PROJ database
no cycle was computed

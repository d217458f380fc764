#!/usr/bin/env python3
"""Builds the Delta model description (delta.toml, junctions.csv,
channels.csv, heads.csv) from the grid tables in data/ (see data/SOURCE.md
for where they come from and how the sections were derived).

    python3 examples/delta/make_delta.py        # rewrites the files beside it

Junction IDs are the grid's node numbers ("361"; a reservoir "res:NAME"),
channel IDs its channel numbers ("437"; a reservoir link "link:NAME:NODE").
A channel is given by its bed level: the run takes its depth from the
initial heads (heads.csv, a 10-day mean state of this grid).
"""

import csv
import os

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")

# Names of nodes that have one (boundaries and stations).
NAMES = {"361": "Martinez", "330": "Sacramento at Freeport", "17": "San Joaquin at Vernalis",
         "316": "Yolo Bypass", "447": "Mokelumne", "446": "Cosumnes", "21": "Calaveras",
         "273": "North Bay Aqueduct", "181": "CVP Tracy pumps", "206": "Rock Slough (CCC)",
         "80": "Old River intake (CCC)", "191": "Victoria Canal intake (CCW)",
         "15": "Stockton effluent", "320": "Vallejo intake"}

# Flows left out of the card deck (its 10-flow limit), given here with
# illustrative values (m3/s; withdrawals positive, inputs negative).
LEFT_OUT = {"cccoldr": 2.0, "ccw": 3.0, "stockton": -1.5, "vallejo": 0.5}


def rows(name):
    with open(os.path.join(DATA, name), newline="") as f:
        return list(csv.DictReader(f))


def main():
    nodes = rows("nodes.csv")
    node_id = {}
    for n in nodes:
        node_id[n["junction"]] = n["dsm2_node"]
    res_name = {r["junction"]: r["name"] for r in rows("reservoirs.csv")}
    with open(os.path.join(HERE, "junctions.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["id", "name", "x", "y", "surface", "base"])
        for n in nodes:   # Martinez (the boundary) is the first row
            jid = n["dsm2_node"]
            name = NAMES.get(jid, res_name.get(n["junction"], ""))
            w.writerow([jid, name, n["x_utm10n_m"], n["y_utm10n_m"], n["surface_m2"], n["bed_m"]])
    with open(os.path.join(HERE, "heads.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["junction", "head"])
        for h in rows("heads_initial.csv"):
            w.writerow([node_id[h["junction"]], h["head_m"]])
    chan_id = {}
    with open(os.path.join(HERE, "channels.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["id", "from", "to", "length", "width", "bed", "direction", "manning"])
        for c in rows("channels.csv"):
            a, b = node_id[c["j_up"]], node_id[c["j_down"]]
            cid = c["dsm2_chan"] or f"link:{b[4:] if b.startswith('res:') else a[4:]}:{a if b.startswith('res:') else b}"
            chan_id[c["chan"]] = cid
            bed = -float(c["depth_below_navd_m"])
            w.writerow([cid, a, b, c["length_m"], c["width_m"], f"{bed:.3f}", c["bearing_deg"] or 0, c["manning"]])

    flows = []
    for b in rows("boundaries.csv"):
        if b["kind"] != "flow":
            continue
        q = float(b["deck_flow_m3s"]) if b["deck_flow_m3s"] else LEFT_OUT[b["name"]]
        jid = node_id[b["junction"]]
        flows.append(("withdrawals" if q > 0 else "inflows", b["name"], jid, abs(q)))
    stations = []
    for s in rows("stations.csv"):
        if s["channel"]:
            stations.append(f'{{ name = "{s["name"]}", channel = "{chan_id[s["channel"]]}", fraction = {s["fraction"]} }}')
        else:
            stations.append(f'{{ name = "{s["name"]}", junction = "{node_id[s["nearest_junction"]]}" }}')
    stations.append('{ name = "Old River", junction = "%s" }' % node_id["92"])

    L = ['# The Sacramento-San Joaquin Delta: 440 junctions, 535 channels (built by',
         '# make_delta.py from data/; rivnet run delta.toml). Heights m NAVD88,',
         '# coordinates WGS84 / UTM zone 10N.',
         'title = ["SACRAMENTO-SAN JOAQUIN DELTA, 440 JUNCTIONS, 535 CHANNELS",',
         '         "CONSTITUENT TIDE AT MARTINEZ (M2 S2 N2 K1 O1), RIVER INFLOWS AND EXPORTS"]',
         '', '[run]', 'step = 60', 'start = [1, 0, 0]', 'end = [31, 0, 0]', 'cycles = 43200',
         'reference_date = "2009-06-01"',
         '', '# The conditions of the print list on the listing once a day (the print',
         '# times are hours, as on the deck\'s output card: 720 would print only at the',
         '# end of the 30 days). The data outputs (--netcdf, --csv) record every',
         '# printed cycle unless --record-every says otherwise.',
         '[output]', 'print_start = 24', 'print_interval = 24', 'print_list = [%s]' % ", ".join(f'"{node_id[j]}"' for j in ("1", "341", "335", "319", "16", "92")),
         '', '[network]', 'crs = "EPSG:32610"', 'junctions = "junctions.csv"', 'channels = "channels.csv"',
         '', '[initial]', 'heads = "heads.csv"',
         '', '# Tide at Martinez: illustrative constituents (the grid carries no harmonic',
         '# constants); phases in degrees from day 1, 00:00.',
         '[[boundaries]]', 'type = "constituents"', 'junction = "361"', 'mean = 0.8',
         'constituents = [',
         '  { name = "M2", amplitude = 0.55, phase = 0 },',
         '  { name = "S2", amplitude = 0.15, phase = 20 },',
         '  { name = "N2", amplitude = 0.11, phase = 340 },',
         '  { name = "K1", amplitude = 0.35, phase = 100 },',
         '  { name = "O1", amplitude = 0.22, phase = 85 },',
         ']', '']
    for kind, name, jid, q in flows:
        L += [f'[[{kind}]]', f'name = "{name}"', f'junction = "{jid}"', f'flow = {q:g}', '']
    L += ['stations = [']
    L += [f'  {s},' for s in stations] + [']']
    # stations must precede the arrays of tables in TOML: put it at the top level early
    text = "\n".join(L) + "\n"
    head, tail = text.split("stations = [", 1)
    stations_block = "stations = [" + tail
    i = head.index("[run]")
    text = head[:i] + stations_block + "\n" + head[i:]
    with open(os.path.join(HERE, "delta.toml"), "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()

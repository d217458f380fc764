#!/usr/bin/env python3
"""Builds the Delta with its structures, section tables and storage
(delta_structures.toml, junctions_structures.csv, channels_structures.csv,
sections_structures.csv) from the grid tables in data/, beside the
rectangular version that make_delta.py builds.

    python3 examples/delta/make_delta_structures.py

What differs from the rectangular version:
- every channel takes its section table from the grid's cross-section
  layers (data/sections.csv): for each level, the length-weighted mean of
  its cross-sections' area, top width and wetted perimeter (each
  cross-section stands for the part of the channel nearer to it than to its
  neighbours; between layers the width and perimeter linear and the area the
  integral of the width, scaled to the layer's own area at its top; vertical
  walls above the top layer, dry below the lowest); no channel is deepened,
  and the run wets and dries them;
- junctions take their surface from their channels' top widths at the
  current level;
- the six reservoirs are storage junctions (their area from the grid's
  bottom up), joined to their nodes by orifices Q = C sqrt(2 g dh) with the
  grid's connection coefficient C (m2) instead of invented link channels;
- Paradise Cut's weir (crest 4.53 m, 72.2 m) stands between nodes 5 and 162
  in place of the channel behind it;
- the Delta Cross Channel is its gates (two of 18.3 m, sill -3.42 m) between
  nodes 342 and 255, open, shut on days 11 to 20, open again (a schedule);
- Clifton Court's five gates (30.5 m, sill -2.36 m) let the tide into the
  forebay only while node 72 stands above it (rule "forward").
- every other gate of the grid's gate table (data/gates.csv) sits at the
  end of its channel that faces its node: that end becomes a junction of its
  own ("gate:NAME", its surface from the channel's top width) joined to the
  node by the gate's devices, each a structure:
  - a weir device (data/gate_weir_devices.csv: the temporary barriers'
    crests, the Montezuma Slough gates' radial gates) is a gate of its sill,
    its width times its count, its height (20 m when it has none) and a
    weir coefficient of its flow coefficient (at most 1);
  - a pipe device (data/gate_pipe_devices.csv: the barriers' and the
    islands' culverts) is a culvert of its diameter and invert, 20 m long
    (the table gives no length), its count of barrels, with a flap gate
    where the device lets flow one way (unidir_from_node: from the node into
    the channel; unidir_to_node: the other way);
  - a device the table holds shut (gate_close: the Montezuma Slough boat
    lock and flashboards, the 7 Mile Slough pipe at the San Joaquin) is left
    out;
  - the Montezuma Slough radial gates run on the tide (rule "forward"):
    open while the river side of the gates stands above the marsh side, and
    then only for flow into the marsh.
"""

import csv
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")


def rows(name):
    with open(os.path.join(DATA, name), newline="") as f:
        return list(csv.DictReader(f))


def section_at(layers, z):
    """Area, width, perimeter of one cross-section (layers by rising elevation) at z."""
    if z < layers[0][0]:
        return 0.0, 0.0, 0.0
    for k in range(len(layers) - 1):
        z0, a0, w0, p0 = layers[k]
        z1, a1, w1, p1 = layers[k + 1]
        if z <= z1:
            f = (z - z0) / (z1 - z0)
            w = w0 + f * (w1 - w0)
            # The integral of the width, scaled to meet the layer's own area
            # at its top (the grid's areas and widths differ a little).
            full = (w0 + w1) / 2 * (z1 - z0)
            part = (w0 + w) / 2 * (z - z0)
            return a0 + (a1 - a0) * (part / full if full > 0 else f), w, p0 + f * (p1 - p0)
    zt, at, wt, pt = layers[-1]
    return at + wt * (z - zt), wt, pt + 2 * (z - zt)


def channel_table(sections):
    """The channel's table from its cross-sections {fraction: layers}."""
    fr = sorted(sections)
    weights = []
    for i, d in enumerate(fr):
        lo = 0.0 if i == 0 else (fr[i - 1] + d) / 2
        hi = 1.0 if i == len(fr) - 1 else (d + fr[i + 1]) / 2
        weights.append(hi - lo)
    levels = sorted({lay[0] for d in fr for lay in sections[d]})
    out = []
    for z in levels:
        a = w = p = 0.0
        for d, wt in zip(fr, weights):
            ai, wi, pi = section_at(sections[d], z)
            a += wt * ai
            w += wt * wi
            p += wt * pi
        out.append((z, a, w, p))
    # Rows of equal area at the bottom (several cross-sections still dry)
    # carry nothing: keep the last dry row only.
    while len(out) > 2 and out[1][1] == 0.0:
        out.pop(0)
    return out


def gate_devices():
    """The gates of the gate table at a channel's end other than those built
    by hand (Paradise Cut, the Delta Cross Channel): {channel: (name, node,
    [structure, ...])}; each structure's `from`/`to` "node" or "gate" (the
    new junction at the channel's end)."""
    weirs, pipes = {}, {}
    for r in rows("gate_weir_devices.csv"):
        weirs.setdefault(r["gate_name"], []).append(r)
    for r in rows("gate_pipe_devices.csv"):
        pipes.setdefault(r["gate_name"], []).append(r)
    out = {}
    for g in rows("gates.csv"):
        name = g["name"]
        if g["from_obj"] != "channel" or name in ("paradise_cut_weir", "delta_cross_channel"):
            continue
        devices = []
        for d in weirs.get(name, []):
            if d["default_op"] == "gate_close":
                continue
            height = float(d["height_m"])
            st = {"id": f"{name}:{d['device']}", "type": "gate", "sill": float(d["elev_m"]),
                  "width": int(d["nduplicate"]) * float(d["width_m"]),
                  "opening": 20.0 if height >= 9999 else height,
                  "weir_coefficient": min(float(d["cf_from_node"]), 1.0)}
            if name == "montezuma_salinity_control":
                # The river side is the channel's; the marsh lies beyond the node.
                st.update({"from": "gate", "to": "node", "rule": "forward"})
            else:
                st.update(one_way(d["default_op"]))
            devices.append(st)
        for d in pipes.get(name, []):
            if d["default_op"] == "gate_close":
                continue
            st = {"id": f"{name}:{d['device']}", "type": "culvert", "invert": float(d["elev_m"]),
                  "diameter": 2 * float(d["radius_m"]), "length": 20.0, "barrels": int(d["nduplicate"])}
            st.update(one_way(d["default_op"], "flap"))
            devices.append(st)
        if devices:
            out[g["from_identifier"]] = (name, g["to_node"], devices)
    return out


def one_way(op, key="one_way"):
    """Ends and one-way flag of a device by its default operation."""
    if op == "unidir_from_node":
        return {"from": "node", "to": "gate", key: True}
    if op == "unidir_to_node":
        return {"from": "gate", "to": "node", key: True}
    return {"from": "node", "to": "gate"}


def main():
    nodes = rows("nodes.csv")
    node_id = {n["junction"]: n["dsm2_node"] for n in nodes}
    res = {r["junction"]: r for r in rows("reservoirs.csv")}
    # Cross-sections by channel and position.
    xs = {}
    for r in rows("sections.csv"):
        xs.setdefault(r["dsm2_chan"], {}).setdefault(float(r["dist_fraction"]), []).append(
            (float(r["elev_m"]), float(r["area_m2"]), float(r["width_m"]), float(r["wet_perim_m"])))
    for c in xs.values():
        for d in c:
            c[d].sort()

    gated = gate_devices()
    xy = {n["dsm2_node"]: (n["x_utm10n_m"], n["y_utm10n_m"]) for n in nodes}
    with open(os.path.join(HERE, "junctions_structures.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["id", "name", "x", "y", "storage"])
        for n in nodes:
            jid = n["dsm2_node"]
            storage = ""
            if n["junction"] in res:
                r = res[n["junction"]]
                bottom, area = float(r["bottom_m"]), float(r["area_m2"])
                storage = f"{bottom - 10:.3f}:{area:.1f} {bottom + 20:.3f}:{area:.1f}"
            name = res[n["junction"]]["name"] if n["junction"] in res else ""
            w.writerow([jid, name, n["x_utm10n_m"], n["y_utm10n_m"], storage])
        for name, node, _ in gated.values():
            w.writerow([f"gate:{name}", f"{name} (channel side)", *xy[node], ""])
    # The initial heads: a gate's channel end starts at its node's head.
    with open(os.path.join(HERE, "heads.csv"), newline="") as f:
        heads = list(csv.reader(f))
    start = {r[0]: r[1] for r in heads[1:]}
    with open(os.path.join(HERE, "heads_structures.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerows(heads)
        for name, node, _ in gated.values():
            w.writerow([f"gate:{name}", start[node]])

    structures = []
    with open(os.path.join(HERE, "channels_structures.csv"), "w", newline="") as f, \
            open(os.path.join(HERE, "sections_structures.csv"), "w", newline="") as g:
        w = csv.writer(f, lineterminator="\n")
        s = csv.writer(g, lineterminator="\n")
        w.writerow(["id", "from", "to", "length", "section", "direction", "manning"])
        s.writerow(["id", "elevation", "area", "width", "perimeter"])
        for c in rows("channels.csv"):
            a, b = node_id[c["j_up"]], node_id[c["j_down"]]
            if c["kind"] == "reservoir_link":
                name = b[4:] if b.startswith("res:") else a[4:]
                node = a if b.startswith("res:") else b
                area = float(c["note"].split("C=")[1].split()[0])
                bottom = -float(c["depth_below_navd_m"])
                if name == "clifton_court":
                    continue   # its gates, below
                structures.append({"id": f"orifice:{name}:{node}", "type": "orifice", "from": node,
                                   "to": f"res:{name}", "invert": bottom, "area": area})
                continue
            cid = c["dsm2_chan"]
            if cid == "365":
                continue       # the Delta Cross Channel: its gates, below
            for z, ar, wd, pr in channel_table(xs[cid]):
                s.writerow([cid, f"{z:.4f}", f"{ar:.3f}", f"{wd:.3f}", f"{pr:.3f}"])
            if cid in gated:
                name, node, devices = gated[cid]
                # The channel's end at the gate's node becomes the gate's junction.
                assert node in (a, b), (cid, node, a, b)
                a, b = (f"gate:{name}", b) if a == node else (a, f"gate:{name}")
                for d in devices:
                    ends = {"node": node, "gate": f"gate:{name}"}
                    st = {"id": d["id"], "type": d["type"], "from": ends[d["from"]], "to": ends[d["to"]]}
                    st.update({k: v for k, v in d.items() if k not in ("id", "type", "from", "to")})
                    structures.append(st)
            w.writerow([cid, a, b, c["length_m"], cid, c["bearing_deg"] or 0, c["manning"]])

    structures += [
        {"id": "paradise_cut_weir", "name": "Paradise Cut weir", "type": "weir", "from": "5", "to": "162",
         "crest": 4.5281, "width": 72.2376},
        {"id": "delta_cross_channel", "name": "Delta Cross Channel gates", "type": "gate", "from": "342",
         "to": "255", "sill": -3.4192, "width": 2 * 18.288, "opening": 20.0,
         "schedule": [[0, 20], [240, 20], [240.5, 0], [480, 0], [480.5, 20]]},
        {"id": "clifton_court_gates", "name": "Clifton Court gates", "type": "gate", "from": "72",
         "to": "res:clifton_court", "sill": -2.3616, "width": 5 * 6.096, "opening": 20.0, "rule": "forward"},
    ]

    text = open(os.path.join(HERE, "delta.toml")).read()
    text = text.replace("# The Sacramento-San Joaquin Delta: 440 junctions, 535 channels (built by\n"
                        "# make_delta.py from data/; rivnet run delta.toml).",
                        "# The Sacramento-San Joaquin Delta with its structures, section tables and\n"
                        "# storage (built by make_delta_structures.py from data/; rivnet run\n"
                        "# delta_structures.toml).")
    text = text.replace('junctions = "junctions.csv"\nchannels = "channels.csv"',
                        'junctions = "junctions_structures.csv"\nchannels = "channels_structures.csv"')
    text = text.replace('heads = "heads.csv"', 'heads = "heads_structures.csv"')
    text = text.replace('reference_date = "2009-06-01"\n', 'reference_date = "2009-06-01"\nwetting_drying = true\n')
    text = text.replace("\n[run]", '\nsections = "sections_structures.csv"\n\n[run]', 1)
    text = text.replace('"SACRAMENTO-SAN JOAQUIN DELTA, 440 JUNCTIONS, 535 CHANNELS"',
                        '"SACRAMENTO-SAN JOAQUIN DELTA WITH STRUCTURES, SECTION TABLES AND STORAGE"')
    L = []
    for st in structures:
        L.append("[[structures]]")
        for k, v in st.items():
            if isinstance(v, bool):
                L.append(f"{k} = {'true' if v else 'false'}")
            elif isinstance(v, str):
                L.append(f'{k} = "{v}"')
            elif isinstance(v, list):
                L.append(f"{k} = [" + ", ".join(f"[{t:g}, {o:g}]" for t, o in v) + "]")
            else:
                L.append(f"{k} = {v:g}")
        L.append("")
    with open(os.path.join(HERE, "delta_structures.toml"), "w") as f:
        f.write(text.rstrip("\n") + "\n\n" + "\n".join(L))


if __name__ == "__main__":
    main()

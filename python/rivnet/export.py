"""python3 -m rivnet.export geojson SOURCE -o OUT.geojson [options]

Writes the network as GeoJSON: junctions as points, channels as lines,
with their numbers, IDs and names, and results as properties (see
rivnet.geo). SOURCE is a result NetCDF file (the command line's --netcdf
file with --coordinates and --crs) or a deck with --coordinates.
"""

import argparse
import sys

from . import geo

USAGE_EXIT = 64


def main(argv=None, prog="python3 -m rivnet.export"):
    p = argparse.ArgumentParser(prog=prog,
                                description="Exports the network for GIS tools and web maps.")
    sub = p.add_subparsers(dest="format", metavar="FORMAT", required=True)
    g = sub.add_parser("geojson", help="GeoJSON: junctions as points, channels as lines",
                       description="Writes the network as GeoJSON, in its own CRS (with the \"crs\" member "
                                   "GDAL and QGIS read) or in longitude and latitude (--wgs84, needs pyproj).")
    g.add_argument("source", metavar="SOURCE", help="a result file (.nc) or a deck (with --coordinates)")
    g.add_argument("-o", "--output", required=True, metavar="OUT.geojson")
    g.add_argument("--coordinates", metavar="FILE.csv", help="junction,x,y of a deck's junctions")
    g.add_argument("--crs", metavar="EPSG:N", help="the CRS of a deck's coordinates")
    g.add_argument("--wgs84", action="store_true", help="convert to longitude and latitude (pyproj)")
    g.add_argument("--property", action="append", default=[], metavar="NAME",
                   help=f"a result as a property, from a result file: {', '.join(geo.RESULT_PROPERTIES)} "
                        "(repeat for several)")
    args = p.parse_args(argv)
    try:
        if args.source.endswith(".nc"):
            if args.coordinates or args.crs:
                p.error("--coordinates and --crs are for a deck; a result file carries its own")
            net = geo.from_netcdf(args.source)
        else:
            if not args.coordinates:
                p.error("a deck needs --coordinates (junction,x,y)")
            if args.property:
                p.error("results (--property) come from a result file, not from a deck")
            net = geo.from_deck(args.source, args.coordinates, args.crs)
        n = geo.write_geojson(net, args.output, wgs84=args.wgs84, properties=args.property)
    except (ValueError, OSError) as e:
        print(f"rivnet.export: {e}", file=sys.stderr)
        return 2
    crs = "WGS84 longitude, latitude" if args.wgs84 else (f"EPSG:{net.epsg}" if net.epsg else "no CRS")
    print(f"{n} features ({len(net.x)} junctions, {len(net.ends)} channels, {crs}) in {args.output}",
          file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())

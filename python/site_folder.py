"""Prints the interpreter's site folder under an install prefix, relative to it.

    python3 -E site_folder.py PREFIX

The folder is the one of the interpreter's own search path that lies
directly under PREFIX/lib (Debian: lib/python3/dist-packages under /usr,
lib/python3.11/dist-packages under /usr/local), so the installed package
is importable without PYTHONPATH; under any other prefix it is
lib/pythonX.Y/site-packages, to be put on PYTHONPATH.
"""
import os
import sys
import sysconfig

prefix = os.path.realpath(sys.argv[1])
for entry in sys.path + [sysconfig.get_path("platlib"), sysconfig.get_path("purelib")]:
    if os.path.basename(entry) not in ("dist-packages", "site-packages"):
        continue
    rel = os.path.relpath(os.path.realpath(entry), prefix)
    if rel.split(os.sep)[0] == "lib":
        print(rel)
        break
else:
    print(f"lib/python{sys.version_info[0]}.{sys.version_info[1]}/site-packages")

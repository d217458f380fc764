"""The package's own files (a GeoJSON map, a skill figure) are put in
place as the deck builder's are: a link planted at the name is replaced,
not followed; the file takes the mode the umask allows; a writer that fails
leaves the earlier file as it was and no temporary beside it; a folder in
the file's place is refused."""

import json
import os

import numpy as np
import pytest

from rivnet import geo


def small_network():
    return geo.Network(x=np.array([0.0, 1000.0]), y=np.array([0.0, 0.0]), ends=np.array([[1, 2]]), epsg=32610)


def write_map(path):
    geo.write_geojson(small_network(), path)


def write_figure(path):
    plt = pytest.importorskip("matplotlib.pyplot")
    from rivnet import skill
    fig = plt.figure(figsize=(2, 2))
    skill.save_figure(fig, path)
    plt.close(fig)


def failing_figure(path):
    plt = pytest.importorskip("matplotlib.pyplot")
    from rivnet import skill

    class Broken:
        def savefig(self, name, **kw):
            with open(name, "wb") as f:
                f.write(b"half")
            raise RuntimeError("the figure cannot be drawn")
    del plt
    skill.save_figure(Broken(), path)


def failing_map(path):
    net = small_network()
    net.x = np.array([0.0, float("nan")])   # no JSON number
    geo.write_geojson(net, path)


@pytest.mark.parametrize("name,write,fail,looks_right", [
    ("map.geojson", write_map, failing_map, lambda b: json.loads(b)["type"] == "FeatureCollection"),
    ("fig.png", write_figure, failing_figure, lambda b: b[:4] == b"\x89PNG"),
])
def test_package_files_are_put_in_place_whole(tmp_path, name, write, fail, looks_right):
    target = tmp_path / name
    (tmp_path / "precious.txt").write_text("keep")
    os.symlink("precious.txt", target)
    old = os.umask(0o027)
    try:
        write(target)
    finally:
        os.umask(old)
    assert (tmp_path / "precious.txt").read_text() == "keep"
    assert not os.path.islink(target) and looks_right(target.read_bytes())
    assert os.stat(target).st_mode & 0o777 == 0o640
    good = target.read_bytes()
    with pytest.raises(Exception):
        fail(target)
    assert target.read_bytes() == good
    assert sorted(os.listdir(tmp_path)) == sorted(["precious.txt", name])
    (tmp_path / ("dir-" + name)).mkdir()
    with pytest.raises(OSError, match="is a folder"):
        write(tmp_path / ("dir-" + name))

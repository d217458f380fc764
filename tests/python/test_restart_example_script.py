"""examples/restart/run.sh as its README shows it: the two runs of one day
each, chained through the restart deck, and the single two-day run, with the
work folder given as an absolute path, a relative path or not at all. Each
run completes, the second continues from the first one's last cycle, and the
final heads of the chained and the single run agree."""

import os
import re
import subprocess
import tempfile

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
RIVNET = os.environ.get("RIVNET_EXE", os.path.join(ROOT, "build", "rivnet"))
SCRIPT = os.path.join(ROOT, "examples", "restart", "run.sh")


def final_heads(restart_out):
    with open(restart_out) as f:
        lines = f.read().splitlines()
    return [float(line[5:15]) for line in lines[3:15]]


@pytest.mark.parametrize("form", ["absolute", "relative", "default"])
def test_run_sh_chains_the_two_days(form):
    with tempfile.TemporaryDirectory() as d:
        env = dict(os.environ, RIVNET=os.path.abspath(RIVNET))
        if form == "absolute":
            args, work = [os.path.join(d, "work")], os.path.join(d, "work")
        elif form == "relative":
            args, work = ["work"], os.path.join(d, "work")
        else:
            args, work = [], None
        out = subprocess.run(["bash", SCRIPT] + args, cwd=d, env=env, capture_output=True, text=True)
        assert out.returncode == 0, out.stderr
        if work is None:
            work = re.search(r"first day: +(.*)/continued/RUN1\.OUT", out.stdout).group(1)
        try:
            run2 = open(os.path.join(work, "continued", "RUN2.OUT")).read()
            assert "END OF  2880 CYCLE SIMULATION" in run2
            assert os.path.exists(os.path.join(work, "continued", "SUMRY2.RUN1"))
            chained = final_heads(os.path.join(work, "continued", "RESTART.OUT"))
            single = final_heads(os.path.join(work, "whole", "RESTART.OUT"))
            assert len(chained) == 12
            for a, b in zip(chained, single):
                assert abs(a - b) < 0.01
            # Every output path the script prints names a file that exists.
            for path in re.findall(r": +(\S+\.OUT)$", out.stdout, re.M):
                assert os.path.isfile(path if os.path.isabs(path) else os.path.join(d, path)), path
        finally:
            if form == "default":
                subprocess.run(["rm", "-rf", work])

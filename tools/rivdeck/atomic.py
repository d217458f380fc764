"""The one way the Python side puts a file in place: written whole to an
exclusive temporary file beside it (created anew, never through a link),
given the mode the umask allows, and renamed over the name, so that a
failure never leaves a half-written file in place of a good one and a link
planted at the name is replaced, not followed. Only a regular file (or a
link) is replaced. Standard library only: the deck builder uses it without
the compiled module, and the rivnet package carries the same file as
rivnet._atomic_file."""

import contextlib
import os
import stat
import tempfile

__all__ = ["replaced_atomically", "write_atomically"]


def _umask():
    """The process's umask, read without setting it where the system says
    it (setting it, even back, races with other threads' new files)."""
    try:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("Umask:"):
                    return int(line.split()[1], 8)
    except (OSError, ValueError):
        pass
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


def _refuse_other_kinds(path):
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return
    if not (stat.S_ISREG(st.st_mode) or stat.S_ISLNK(st.st_mode)):
        raise OSError(21 if stat.S_ISDIR(st.st_mode) else 22,
                      "is a folder" if stat.S_ISDIR(st.st_mode) else "is not a regular file", path)


def _temporary(path, suffix):
    """An exclusive new file beside `path`: (its descriptor, its name)."""
    try:
        return tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", suffix=suffix,
                                dir=os.path.dirname(os.path.abspath(path)))
    except OSError as e:
        raise OSError(e.errno, f"cannot be written ({e.strerror})", path) from None


def _put_in_place(tmp, path):
    os.chmod(tmp, 0o666 & ~_umask())
    os.replace(tmp, path)


def _remove(tmp):
    if os.path.lexists(tmp):
        os.unlink(tmp)


@contextlib.contextmanager
def replaced_atomically(path, suffix=".tmp"):
    """Yields the name of a new temporary file beside `path` (ending in
    `suffix`, for writers that go by it) for a writer that takes a name
    (a figure, a NetCDF file) to fill; when the block ends normally the file
    replaces `path`, and otherwise it is removed. A `path` that stands where
    a folder or another kind of file is is refused (OSError naming it)
    before anything is written."""
    path = os.fspath(path)
    _refuse_other_kinds(path)
    fd, tmp = _temporary(path, suffix)
    os.close(fd)
    try:
        yield tmp
        _put_in_place(tmp, path)
    except BaseException:
        _remove(tmp)
        raise


def write_atomically(path, data):
    """Puts the bytes `data` in place at `path`, written through the
    temporary file's own descriptor and synced before the rename."""
    path = os.fspath(path)
    _refuse_other_kinds(path)
    fd, tmp = _temporary(path, ".tmp")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        _put_in_place(tmp, path)
    except BaseException:
        _remove(tmp)
        raise

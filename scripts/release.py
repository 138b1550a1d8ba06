#!/usr/bin/python3
"""Makes the archive a pilot downloads: the three modules of the Windows
build, INSTALL.txt, a sample panel.cfg window and SHA256SUMS, in
OUT/orim-qav-gauges-VERSION.zip.

The archive is the same bytes for the same modules: entries in a fixed
order, with fixed times and permissions, stored uncompressed (so that no
compressor's version can change it).

usage: release.py BUILD_DIR OUT_DIR     (prints the archive's path)
"""
import hashlib
import os
import sys
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODULES = ["ORIM_TR410", "QAV_MetricOnly_US_450", "QAV_98_200L_Fuel_Quantity"]
FIXED_TIME = (1998, 1, 1, 0, 0, 0)


def crlf(text):
    """Windows line ends, which Notepad of the simulator's days needs."""
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("ascii")


def contents(build, version):
    files = {}
    for module in MODULES:
        with open(os.path.join(build, "modules", module + ".gau"), "rb") as module_file:
            files[module + ".gau"] = module_file.read()
    with open(os.path.join(ROOT, "packaging", "INSTALL.txt"), encoding="ascii") as text:
        files["INSTALL.txt"] = crlf(text.read().replace("@VERSION@", version))
    with open(os.path.join(ROOT, "packaging", "panel.cfg"), encoding="ascii") as text:
        files["panel.cfg"] = crlf(text.read())
    sums = "".join(f"{hashlib.sha256(files[name]).hexdigest()}  {name}\n" for name in sorted(files))
    files["SHA256SUMS"] = sums.encode("ascii")
    return files


def write_archive(path, files):
    """Into a new file beside PATH, renamed into place once whole."""
    folder = os.path.dirname(path) or "."
    os.makedirs(folder, exist_ok=True)
    if os.path.lexists(path) and not os.path.isfile(path):
        sys.exit(f"release: will not write {path}: it is not a regular file")
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".release-", suffix=".zip")
    try:
        with os.fdopen(handle, "wb") as raw, zipfile.ZipFile(raw, "w", zipfile.ZIP_STORED) as archive:
            for name in sorted(files):
                entry = zipfile.ZipInfo(name, FIXED_TIME)
                entry.create_system = 3
                entry.external_attr = 0o100644 << 16
                archive.writestr(entry, files[name])
            archive.close()
            raw.flush()
            os.fsync(raw.fileno())
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def main(build, out):
    with open(os.path.join(build, "version.txt"), encoding="ascii") as version_file:
        version = version_file.read().strip()
    path = os.path.join(out, f"orim-qav-gauges-{version}.zip")
    try:
        write_archive(path, contents(build, version))
    except OSError as error:
        sys.exit(f"release: cannot write {path}: {error.strerror}")
    print(path)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))

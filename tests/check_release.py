#!/usr/bin/python3
"""Checks what a pilot gets: each module's version resource and header,
read back from the file with pefile (independently of our own code), its
bitmaps as committed, and the release archive with its checksums.

usage: check_release.py BUILD_DIR    (the Windows build)
"""
import hashlib
import os
import subprocess
import sys
import tempfile
import zipfile

import pefile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# What Windows shows in each module's properties.
MODULES = {
    "ORIM_TR410": {"folder": "radio", "language": 1033,
                   "FileDescription": "ORIM TR-410 NAV/COM radio gauge"},
    "QAV_MetricOnly_US_450": {"folder": "airspeed", "language": 1049,
                              "FileDescription": "QAV airspeed indicator gauge, 0 to 450 km/h"},
    "QAV_98_200L_Fuel_Quantity": {"folder": "fuel", "language": 1049,
                                  "FileDescription": "QAV fuel quantity gauge, 0 to 200 litres"},
}
ARCHIVE_FILES = {"ORIM_TR410.gau", "QAV_MetricOnly_US_450.gau", "QAV_98_200L_Fuel_Quantity.gau", "INSTALL.txt",
                 "panel.cfg", "SHA256SUMS"}

results = []


def check(name, ok, detail=""):
    results.append(ok)
    print(f"{'ok' if ok else 'FAILED'} {name}{'' if ok else ': ' + detail}")


def version_strings(pe):
    strings = {}
    for info in getattr(pe, "FileInfo", []) or []:
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    return strings


def check_module(build, module, expected, version):
    path = os.path.join(build, "modules", module + ".gau")
    pe = pefile.PE(path)
    check(f"{module}: no time stamp", pe.FILE_HEADER.TimeDateStamp == 0, hex(pe.FILE_HEADER.TimeDateStamp))
    gui = pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"]
    header = pe.OPTIONAL_HEADER
    check(f"{module}: the Windows GUI subsystem, version 4.0",
          (header.Subsystem, header.MajorSubsystemVersion, header.MinorSubsystemVersion) == (gui, 4, 0),
          f"{header.Subsystem} {header.MajorSubsystemVersion}.{header.MinorSubsystemVersion}")
    wanted = {"FileDescription": expected["FileDescription"], "FileVersion": version, "ProductVersion": version,
              "InternalName": module + ".gau", "OriginalFilename": module + ".gau",
              "ProductName": "ORIM and QAV panel gauges", "CompanyName": "ORIM and QAV gauge makers",
              "LegalCopyright": "Copyright (C) 2026 ORIM and QAV gauge makers. MIT licence."}
    strings = version_strings(pe)
    check(f"{module}: version resource", strings == wanted, f"{strings}")
    major, minor, patch = (int(part) for part in version.split("."))
    fixed = pe.VS_FIXEDFILEINFO[0]
    check(f"{module}: version numbers",
          (fixed.FileVersionMS, fixed.FileVersionLS, fixed.ProductVersionMS, fixed.ProductVersionLS) ==
          ((major << 16) | minor, patch << 16, (major << 16) | minor, patch << 16))

    # The bitmaps: the committed files, by id, in the module's language.
    folder = os.path.join(ROOT, expected["folder"], "bitmaps")
    committed = {int(name[:4], 16): open(os.path.join(folder, name), "rb").read()[14:]
                 for name in os.listdir(folder) if name.endswith(".bmp")}
    carried = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id != pefile.RESOURCE_TYPE["RT_BITMAP"]:
            continue
        for bitmap in kind.directory.entries:
            for language in bitmap.directory.entries:
                data = pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size)
                carried[bitmap.id] = (language.id, data)
    check(f"{module}: the committed bitmaps, unchanged, in language {expected['language']}",
          carried == {id: (expected["language"], data) for id, data in committed.items()},
          f"ids {sorted(carried)} against {sorted(committed)}")


def check_archive(build, version):
    with tempfile.TemporaryDirectory() as first, tempfile.TemporaryDirectory() as second:
        paths = []
        for out in (first, second):
            made = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "release.py"), build, out],
                                  capture_output=True, text=True, check=True)
            paths.append(made.stdout.strip())
        name = f"orim-qav-gauges-{version}.zip"
        check("the archive is named after the version", os.path.basename(paths[0]) == name, paths[0])
        bytes_made = [open(path, "rb").read() for path in paths]
        check("two archives of the same modules are the same bytes", bytes_made[0] == bytes_made[1])
        with zipfile.ZipFile(paths[0]) as archive:
            names = archive.namelist()
            check("the archive holds the modules, INSTALL.txt, panel.cfg and SHA256SUMS",
                  set(names) == ARCHIVE_FILES and len(names) == len(ARCHIVE_FILES), f"{names}")
            check("entries in a fixed order with fixed times",
                  names == sorted(names) and all(i.date_time == (1998, 1, 1, 0, 0, 0) for i in archive.infolist()))
            files = {name: archive.read(name) for name in names}
        sums = {}
        for line in files.get("SHA256SUMS", b"").decode().splitlines():
            digest, file_name = line.split("  ", 1)
            sums[file_name] = digest
        check("SHA256SUMS names every other file", set(sums) == ARCHIVE_FILES - {"SHA256SUMS"}, f"{sorted(sums)}")
        check("SHA256SUMS agrees with every file",
              all(hashlib.sha256(files[name]).hexdigest() == digest for name, digest in sums.items() if name in files))
        for module in MODULES:
            built = open(os.path.join(build, "modules", module + ".gau"), "rb").read()
            check(f"the archive's {module}.gau is the built module", files.get(module + ".gau") == built)
        for text in ("INSTALL.txt", "panel.cfg"):
            data = files.get(text, b"")
            check(f"{text} has Windows line ends only", data.count(b"\n") > 0 and data.count(b"\n") == data.count(b"\r\n"))
        check("INSTALL.txt names the version and the registry key",
              version.encode() in files.get("INSTALL.txt", b"") and
              b"HKEY_CURRENT_USER\\SOFTWARE\\ORIM" in files.get("INSTALL.txt", b""))


def main(build):
    version = open(os.path.join(build, "version.txt")).read().strip()
    for module, expected in MODULES.items():
        check_module(build, module, expected, version)
    check_archive(build, version)
    failed = results.count(False)
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

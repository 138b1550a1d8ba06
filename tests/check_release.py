#!/usr/bin/python3
"""Checks what a pilot gets: each module's version resource and header,
read back from the file with pefile (independently of our own code), its
bitmaps as committed, and the release archive with its checksums.

usage: check_release.py BUILD_DIR    (the Windows build)
"""
import hashlib
import html
import os
import re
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
# What the archive holds, below its one top folder.
ARCHIVE_MEMBERS = [
    "Gauges/", "Gauges/ORIM_TR410.gau", "Gauges/QAV_98_200L_Fuel_Quantity.gau", "Gauges/QAV_MetricOnly_US_450.gau",
    "INSTALL.html", "INSTALL.txt", "LICENSE.txt",
    "Pictures/", "Pictures/airspeed.png", "Pictures/fuel.png", "Pictures/radio.png", "Pictures/radio_areas.png",
    "Pictures/sample_panel.png",
    "SHA256SUMS", "Sample/", "Sample/panel.cfg.sample", "Sample/sample_panel.bmp",
]
TEXT_MEMBERS = ["INSTALL.html", "INSTALL.txt", "LICENSE.txt", "SHA256SUMS", "Sample/panel.cfg.sample"]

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


def panelhost(build, *arguments):
    """The build's panelhost.exe under Wine: its exit status and output."""
    done = subprocess.run([os.path.join(build, "wine-run"), os.path.join(build, "host", "panelhost.exe"), *arguments],
                          capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def tree(folder):
    """Every file below FOLDER with its bytes, and every folder."""
    found = {}
    for place, folders, files in os.walk(folder):
        for name in folders:
            found[os.path.relpath(os.path.join(place, name), folder) + "/"] = None
        for name in files:
            found[os.path.relpath(os.path.join(place, name), folder)] = open(os.path.join(place, name), "rb").read()
    return found


def check_archive(build, version):
    top = f"orim-qav-gauges-{version}/"
    with tempfile.TemporaryDirectory() as first, tempfile.TemporaryDirectory() as second, \
            tempfile.TemporaryDirectory() as unpacked:
        paths = []
        for out in (first, second):
            made = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "release.py"), build, out],
                                  capture_output=True, text=True)
            check("release.py makes the archive", made.returncode == 0, made.stdout + made.stderr)
            if made.returncode != 0:
                return
            paths.append(made.stdout.strip())
        name = f"orim-qav-gauges-{version}.zip"
        check("the archive is named after the version", os.path.basename(paths[0]) == name, paths[0])
        bytes_made = [open(path, "rb").read() for path in paths]
        check("two archives of the same modules are the same bytes", bytes_made[0] == bytes_made[1])
        published = open(paths[0] + ".sha256", "rb").read()
        check("the archive's checksum is published beside it, as sha256sum -c reads it",
              published == f"{hashlib.sha256(bytes_made[0]).hexdigest()}  {name}\n".encode(), published)
        with zipfile.ZipFile(paths[0]) as archive:
            names = archive.namelist()
            check("the archive holds one top folder and exactly its members",
                  names[0] == top and sorted(names) == sorted([top] + [top + member for member in ARCHIVE_MEMBERS]),
                  f"{names}")
            check("no member is called panel.cfg", not any(n.lower().endswith("/panel.cfg") for n in names))
            check("entries with fixed times",
                  all(i.date_time == (1998, 1, 1, 0, 0, 0) for i in archive.infolist()))
            files = {n[len(top):]: archive.read(n) for n in names if not n.endswith("/")}
            # Unpacked twice into one place, as a pilot might: the second
            # time changes nothing, and nothing lies outside the top folder.
            archive.extractall(unpacked)
            once = tree(unpacked)
            archive.extractall(unpacked)
            check("unpacking twice changes nothing", tree(unpacked) == once and os.listdir(unpacked) == [top[:-1]])
        folder = os.path.join(unpacked, top)
        for text in TEXT_MEMBERS:
            data = files.get(text, b"")
            check(f"{text} has Windows line ends only", data.count(b"\n") > 0 and data.count(b"\n") == data.count(b"\r\n"))
        verified = subprocess.run(["sha256sum", "--strict", "-c", "SHA256SUMS"], cwd=folder, capture_output=True, text=True)
        listed = {line.split("  ", 1)[1] for line in files.get("SHA256SUMS", b"").decode().splitlines()}
        check("SHA256SUMS verifies every other member with sha256sum -c",
              verified.returncode == 0 and listed == set(files) - {"SHA256SUMS"}, verified.stdout + verified.stderr)
        for module in MODULES:
            built = open(os.path.join(build, "modules", module + ".gau"), "rb").read()
            check(f"the archive's {module}.gau is the built module", files.get("Gauges/" + module + ".gau") == built)
        install = files.get("INSTALL.txt", b"").decode("ascii", "replace")
        check("INSTALL.txt names the version, the registry key, and each module's certutil line and size",
              version in install and "HKEY_CURRENT_USER\\SOFTWARE\\ORIM" in install and
              all(f"certutil -hashfile Gauges\\{module}.gau SHA256" in install and
                  f"{len(files.get('Gauges/' + module + '.gau', b'')):,} bytes" in install for module in MODULES))

        # The sample window, with the archive's own gauges: no problem.
        status, said = panelhost(build, "inspect", "--panel", os.path.join(folder, "Sample", "panel.cfg.sample"),
                                 "--gauges", os.path.join(folder, "Gauges"))
        fits = lambda said: "problem" not in said and "reaches past" not in said and "overlaps" not in said
        check("the sample panel passes inspect --panel", status == 0 and fits(said), said)
        # The example lines of INSTALL.txt, in a window of 640 x 480,
        # numbered on after a window's last line, as the guide works it out.
        lines = re.findall(r"^ +(gauge\d+=.+?)\r?$", install, re.MULTILINE)
        check("INSTALL's example lines are numbered on from gauge07, and it says so",
              [line[:7] for line in lines] == ["gauge08", "gauge09", "gauge10"] and
              "last gauge line is gauge07, these are gauge08 to gauge10" in " ".join(install.split()),
              f"{lines}")
        trouble = install[install.find("Troubleshooting\r\n---"):install.find("Uninstalling\r\n---")]
        check("INSTALL.txt has troubleshooting for each thing a pilot meets",
              all(f"\r\n{title}\r\n  " in trouble for title in
                  ("A gauge is not shown", "The radio is dark", "SWAP REFUSED", "FLAG",
                   "The standby frequencies are not kept")), trouble[:200])
        check("INSTALL.txt gives a way for every Windows to check and to clear",
              "Windows 7 and later" in install and "regedit" in install and "Windows XP and later" in install and
              "check the files on another computer" in install)
        check("INSTALL.txt says where two areas overlap which takes the click",
              re.search(r"Rows 50 to 60 of the radio .* 5 and 9, .* area 5, not 9", install.replace("\r\n", " ")) is not None)
        window = os.path.join(folder, "Sample", "window.cfg")
        with open(window, "w") as panel:
            panel.write("[Window00]\nfile=sample_panel.bmp\nsize_mm=640,480\n" + "\n".join(lines) + "\n")
        status, said = panelhost(build, "inspect", "--panel", window, "--gauges", os.path.join(folder, "Gauges"))
        check("INSTALL's example lines place the three gauges in a 640 x 480 window",
              len(lines) == 3 and status == 0 and fits(said), f"{lines} {said}")
        # The radio's click map names every mouse area the module has.
        status, said = panelhost(build, "inspect", os.path.join(folder, "Gauges", "ORIM_TR410.gau"))
        areas = re.findall(r"^  (\d+): kind 2, .*handler: (.+)$", said, re.MULTILINE)
        page = files.get("INSTALL.html", b"").decode("ascii", "replace")
        named = re.findall(r"<tr><td>(\d+)</td><td>(.+?)</td></tr>", page)
        check("INSTALL.html names every mouse area of the radio", status == 0 and areas and
              [(n, html.unescape(w)) for n, w in named] == areas, f"{named} against {areas}")
        # The click map: the radio at twice its size, each number's digits
        # 11 pixels high at the least, above or below the radio.
        check_click_map(os.path.join(folder, "Pictures", "radio_areas.png"), len(areas))


def check_click_map(path, count):
    from PIL import Image
    picture = Image.open(path).convert("RGB")
    width, height = picture.size
    pixels = picture.load()
    label = (160, 0, 160)
    band = (height - 157 * 2) // 2
    heights, outside, boxes = [], True, []
    for y in range(1, height):
        for x in range(1, width):
            # A label's top left corner: its colour, with none above or left,
            # outside the labels found.
            if pixels[x, y] != label or pixels[x - 1, y] == label or pixels[x, y - 1] == label or \
                    any(left <= x <= right and top <= y <= bottom for left, top, right, bottom in boxes):
                continue
            right, bottom = x, y
            while right + 1 < width and pixels[right + 1, y] == label:
                right += 1
            while bottom + 1 < height and pixels[x, bottom + 1] == label:
                bottom += 1
            boxes.append((x, y, right, bottom))
            rows = [row for row in range(y, bottom + 1) if any(min(pixels[c, row]) > 230 for c in range(x, right + 1))]
            heights.append(rows[-1] - rows[0] + 1 if rows else 0)
            outside &= bottom < band or y >= band + 157 * 2
    check("the click map shows the radio at twice its size", width >= 1002 and height > 314, f"{width} x {height}")
    check("the click map numbers every area, its digits 11 pixels high or more",
          len(heights) == count and min(heights, default=0) >= 11, f"{heights}")
    check("the click map's numbers cover nothing of the radio", outside)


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

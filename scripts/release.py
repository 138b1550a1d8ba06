#!/usr/bin/python3
"""Makes the archive a pilot downloads, OUT/orim-qav-gauges-VERSION.zip,
and its checksum beside it (OUT/orim-qav-gauges-VERSION.zip.sha256), from
the Windows build. Everything unpacks into one folder:

  orim-qav-gauges-VERSION/
    Gauges/       the three modules
    Sample/       panel.cfg.sample, a window with the three, and its background
    Pictures/     each gauge, the radio's click map and the sample window,
                  drawn by the build's own panelhost.exe from the modules
    INSTALL.txt, INSTALL.html, LICENSE.txt, SHA256SUMS

Every fact the texts give (sizes, version, checksums, the radio's mouse
areas) is taken from the build as the archive is made. The archive is the
same bytes for the same modules: entries in a fixed order, with fixed
times and permissions, stored uncompressed (so that no compressor's version
can change it), and text with Windows line ends.

usage: release.py BUILD_DIR OUT_DIR     (prints the archive's path)
"""
import hashlib
import html
import os
import re
import struct
import subprocess
import sys
import tempfile
import textwrap
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGING = os.path.join(ROOT, "packaging")
FIXED_TIME = (1998, 1, 1, 0, 0, 0)

# Each module, its gauge, and what a pilot is told of it.
GAUGES = [
    {"module": "ORIM_TR410", "gauge": "ORIM_TR410", "picture": "radio.png",
     "title": "ORIM TR-410 NAV/COM radio",
     "shows": "a COM radio (118.000 to 136.975 MHz) and a NAV radio (108.00 to 117.95 MHz), each with an active and "
              "a standby frequency, and a navigation read-out: the course (OBS), the bearing to or the radial from "
              "the station, TO, FR or FLAG, and the course deviation bars",
     "needs": "the simulator's COM and NAV radios; the registry, to keep its standby frequencies; it can share a "
              "power bus with other gauges (see \"Power\")",
     "set": ["token_5=2", "com_active=0x2250", "nav_active=0x1130", "nav_obs=45", "nav_to_from=1"]},
    {"module": "QAV_MetricOnly_US_450", "gauge": "QAV_Airspeed_US_450", "picture": "airspeed.png",
     "title": "QAV airspeed indicator",
     "shows": "the indicated airspeed in km/h, 0 to 450",
     "needs": "nothing but the simulator's airspeed",
     "set": ["airspeed_knots=120"]},
    {"module": "QAV_98_200L_Fuel_Quantity", "gauge": "QAV_98_200L_Fuel_Quantity", "picture": "fuel.png",
     "title": "QAV fuel quantity gauge",
     "shows": "the fuel of the two tanks together, 0 to 200 litres",
     "needs": "nothing but the simulator's fuel quantity",
     "set": ["fuel_quantity_1=5780959"]},  # 120 litres
]
SAMPLE_PANEL = "panel.cfg.sample"
# The sample window as a pilot will see it working: the radio on 122.50
# (COM) and 111.30 (NAV), the airspeed at 225 km/h and the tanks at 100
# litres, halfway up both scales.
SAMPLE_SETTINGS = ["--set", "token_5=2", "--set", "com_active=0x2250", "--set", "nav_active=0x1130",
                   "--set", "airspeed_knots=121.5", "--set", "fuel_quantity_1=4817466"]
# The last gauge line of the window the guide's worked example adds to.
EXAMPLE_LAST = 7


def crlf(text):
    """Windows line ends, which Notepad of the simulator's days needs."""
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("ascii")


def read(path):
    with open(path, "rb") as source:
        return source.read()


class Panelhost:
    """The build's own panelhost.exe, run under Wine (in a prefix of the
    release's own, so that the radio's stored frequencies are always the
    defaults) where Windows is not at hand."""

    def __init__(self, build):
        self.program = os.path.join(build, "host", "panelhost.exe")
        self.prefix = [] if os.name == "nt" else [os.path.join(ROOT, "cmake", "wine-run.sh")]
        self.environment = dict(os.environ, WINEPREFIX=os.path.join(os.path.abspath(build), "release-wineprefix"))

    def __call__(self, *arguments):
        done = subprocess.run(self.prefix + [self.program, *arguments], env=self.environment,
                              capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"release: panelhost {' '.join(arguments[:2])} failed: {done.stdout}{done.stderr}")
        return done.stdout

    def forget_stored_frequencies(self):
        if self.prefix:
            subprocess.run(self.prefix + ["reg", "delete", r"HKCU\SOFTWARE\ORIM", "/f"], env=self.environment,
                           capture_output=True)


def png_size(data):
    return struct.unpack(">II", data[16:24])


def draw(build, work):
    """The pictures, the gauges' sizes and the radio's mouse areas, from the
    modules as built."""
    panelhost = Panelhost(build)
    panelhost.forget_stored_frequencies()
    modules = os.path.join(build, "modules")
    pictures, sizes = {}, {}
    sets = lambda gauge: [option for value in gauge["set"] for option in ("--set", value)]
    for gauge in GAUGES:
        out = os.path.join(work, gauge["picture"])
        panelhost("render", os.path.join(modules, gauge["module"] + ".gau"), *sets(gauge), "--out", out)
        pictures[gauge["picture"]] = read(out)
        sizes[gauge["module"]] = png_size(pictures[gauge["picture"]])
    radio = GAUGES[0]
    out = os.path.join(work, "radio_areas.png")
    # At twice its size, the numbers beside the radio, not over its digits.
    printed = panelhost("render", os.path.join(modules, radio["module"] + ".gau"), *sets(radio), "--areas",
                        "--scale", "2", "--out", out)
    pictures["radio_areas.png"] = read(out)
    areas = [(int(number), name) for number, name in re.findall(r"^area (\d+) (.+)$", printed, re.MULTILINE)]
    boxes = {int(number): tuple(int(v) for v in box) for number, *box in re.findall(
        r"^  (\d+): kind 2, box \((\d+), (\d+), (\d+), (\d+)\)", panelhost("inspect", os.path.join(modules, radio["module"] + ".gau")),
        re.MULTILINE)}
    out = os.path.join(work, "sample_panel.png")
    # The radio tuned within both bands, both needles halfway up their scales.
    panelhost("render", "--panel", os.path.join(PACKAGING, SAMPLE_PANEL), "--gauges", modules, *SAMPLE_SETTINGS,
              "--out", out)
    pictures["sample_panel.png"] = read(out)
    return pictures, sizes, areas, boxes


def overlaps(boxes):
    """Where two of the radio's areas share pixels: the rows and the pairs,
    the first of each pair (in list order) taking the click."""
    shared = {}
    for first in sorted(boxes):
        for second in sorted(boxes):
            if second <= first:
                continue
            (x1, y1, w1, h1), (x2, y2, w2, h2) = boxes[first], boxes[second]
            if x1 < x2 + w2 and x2 < x1 + w1 and y1 < y2 + h2 and y2 < y1 + h1:
                rows = (max(y1, y2), min(y1 + h1, y2 + h2) - 1)
                shared.setdefault(rows, []).append((first, second))
    return [f"Rows {top} to {bottom} of the radio (counted from its top edge) lie in two areas each: "
            + ", ".join(f"{a} and {b}" for a, b in pairs)
            + f". There the first of each pair takes the click: area {pairs[0][0]}, not {pairs[0][1]}."
            for (top, bottom), pairs in sorted(shared.items())]


def renumbered(lines, after):
    """The example lines numbered on from gaugeAFTER, as a pilot adds them."""
    return [re.sub(r"^gauge\d+", f"gauge{after + 1 + i:02d}", line) for i, line in enumerate(lines)]


def example_lines():
    """The sample window's gauge lines, which INSTALL gives as the example."""
    with open(os.path.join(PACKAGING, SAMPLE_PANEL), encoding="ascii") as sample:
        return [line.strip() for line in sample if re.match(r"gauge\d+=", line.strip())]


def fill(template, values):
    for key, value in values.items():
        template = template.replace("@" + key + "@", value)
    left = re.findall(r"@[A-Z_]+@", template)
    if left:
        sys.exit(f"release: nothing fills {', '.join(sorted(set(left)))}")
    return template


def contents(build, version, work):
    top = f"orim-qav-gauges-{version}/"
    files = {}
    for gauge in GAUGES:
        files[top + "Gauges/" + gauge["module"] + ".gau"] = read(os.path.join(build, "modules", gauge["module"] + ".gau"))
    sample = read(os.path.join(PACKAGING, SAMPLE_PANEL)).decode("ascii")
    background = re.search(r"^file=(.+)$", sample, re.MULTILINE).group(1).strip()
    files[top + "Sample/" + SAMPLE_PANEL] = crlf(sample)
    files[top + "Sample/" + background] = read(os.path.join(PACKAGING, background))
    pictures, sizes, areas, boxes = draw(build, work)
    for name, data in pictures.items():
        files[top + "Pictures/" + name] = data
    files[top + "LICENSE.txt"] = crlf(read(os.path.join(ROOT, "LICENSE")).decode("ascii"))

    # What the texts say of the files, from the files themselves.
    shipped = sorted(name[len(top):] for name in files)
    lines = renumbered(example_lines(), EXAMPLE_LAST)
    first, last = (re.match(r"gauge\d+", line).group(0) for line in (lines[0], lines[-1]))
    numbering = (f"If your window's last gauge line is gauge{EXAMPLE_LAST:02d}, these are {first} to {last}; "
                 f"if it has no gauge line yet, start at gauge00.")
    shared = overlaps(boxes)
    text_gauges, html_gauges = [], []
    for gauge in GAUGES:
        width, height = sizes[gauge["module"]]
        size = len(files[top + "Gauges/" + gauge["module"] + ".gau"])
        wrap = lambda text: textwrap.fill(text, 72, initial_indent="  ", subsequent_indent="    ")
        text_gauges.append(f"{gauge['module']}.gau ({gauge['title']}, gauge {gauge['gauge']})\n"
                           f"  File: {size:,} bytes, version {version}.\n"
                           f"  Size: {width} x {height} pixels.\n{wrap('Shows ' + gauge['shows'] + '.')}\n"
                           f"{wrap('Needs ' + gauge['needs'] + '.')}\n  Picture: Pictures\\{gauge['picture']}\n")
        html_gauges.append(f"<h3>{html.escape(gauge['title'])}: <code>{gauge['module']}.gau</code></h3>\n"
                           f"<p><img src=\"Pictures/{gauge['picture']}\" width=\"{width}\" height=\"{height}\" "
                           f"alt=\"{html.escape(gauge['title'])}\"></p>\n"
                           f"<p>Size: {width} x {height} pixels. Gauge name: <code>{gauge['gauge']}</code>. "
                           f"File: {size:,} bytes, version {version}.</p>\n"
                           f"<p>Shows {html.escape(gauge['shows'])}.</p>\n<p>Needs {html.escape(gauge['needs'])}.</p>\n")
    values = {
        "VERSION": version,
        "GAUGES": "\n".join(text_gauges),
        "GAUGES_HTML": "\n".join(html_gauges),
        "EXAMPLE_LINES": "\n".join("     " + line for line in lines),
        "EXAMPLE_LINES_HTML": html.escape("\n".join(lines)),
        "NUMBERING": textwrap.fill(numbering, 72, initial_indent="   ", subsequent_indent="   "),
        "NUMBERING_HTML": html.escape(numbering),
        "OVERLAPS": "\n".join(textwrap.fill(text, 72) for text in shared),
        "OVERLAPS_HTML": "\n".join(f"<p>{html.escape(text)}</p>" for text in shared),
        "AREAS": "\n".join(f"  {number:2}  {name}" for number, name in areas),
        "AREAS_HTML": "\n".join(f"<tr><td>{number}</td><td>{html.escape(name)}</td></tr>" for number, name in areas),
        "AREAS_SIZE": 'width="{}" height="{}"'.format(*png_size(pictures["radio_areas.png"])),
        "CERTUTIL": "\n".join(f"  certutil -hashfile {name.replace('/', chr(92))} SHA256" for name in shipped
                              if name.startswith("Gauges/")),
        "CERTUTIL_HTML": html.escape("\n".join(f"certutil -hashfile {name.replace('/', chr(92))} SHA256"
                                               for name in shipped if name.startswith("Gauges/"))),
    }
    for name in ("INSTALL.txt", "INSTALL.html"):
        with open(os.path.join(PACKAGING, name + ".in"), encoding="ascii") as template:
            files[top + name] = crlf(fill(template.read(), values))
    sums = "".join(f"{hashlib.sha256(files[name]).hexdigest()}  {name[len(top):]}\n" for name in sorted(files))
    files[top + "SHA256SUMS"] = crlf(sums)
    return files


def write_atomically(path, write):
    """Into a new file beside PATH, renamed into place once whole."""
    folder = os.path.dirname(path) or "."
    os.makedirs(folder, exist_ok=True)
    if os.path.lexists(path) and not os.path.isfile(path):
        sys.exit(f"release: will not write {path}: it is not a regular file")
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".release-")
    try:
        with os.fdopen(handle, "wb") as raw:
            write(raw)
            raw.flush()
            os.fsync(raw.fileno())
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def write_archive(raw, files):
    top = min(files).split("/")[0] + "/"
    with zipfile.ZipFile(raw, "w", zipfile.ZIP_STORED) as archive:
        # The folders first, so that every unpacker makes them as folders.
        folders = sorted({name[:name.rindex("/") + 1] for name in files} | {top})
        for name in folders + sorted(files):
            entry = zipfile.ZipInfo(name, FIXED_TIME)
            entry.create_system = 3
            entry.external_attr = (0o40755 << 16 | 0x10) if name.endswith("/") else 0o100644 << 16
            archive.writestr(entry, b"" if name.endswith("/") else files[name])


def main(build, out):
    with open(os.path.join(build, "version.txt"), encoding="ascii") as version_file:
        version = version_file.read().strip()
    path = os.path.join(out, f"orim-qav-gauges-{version}.zip")
    try:
        with tempfile.TemporaryDirectory() as work:
            files = contents(build, version, work)
        write_atomically(path, lambda raw: write_archive(raw, files))
        digest = hashlib.sha256(read(path)).hexdigest()
        write_atomically(path + ".sha256", lambda raw: raw.write(f"{digest}  {os.path.basename(path)}\n".encode()))
    except OSError as error:
        sys.exit(f"release: cannot write {path}: {error.strerror}")
    print(path)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))

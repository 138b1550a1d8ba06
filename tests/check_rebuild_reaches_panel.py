#!/usr/bin/python3
"""A developer's loop, end to end: edit a gauge, run one build, and the
example panel and a running viewer show the change, with no other step.

In a copy of the source tree (the checkout is never touched) this builds
the three delivered modules of the Linux preset, then
1. changes only a bitmap of the radio (its face's palette turned negative)
   and rebuilds: the running viewer reloads the radio and its picture
   changes;
2. changes the radio's display colour in its source and rebuilds: a panel
   rendered afterwards, and the running viewer, show the new colour;
3. edits the panel file: the running viewer reads it again.

usage: check_rebuild_reaches_panel.py PANELHOST
"""
import io
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request

from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODULES = ["ORIM_TR410", "QAV_MetricOnly_US_450", "QAV_98_200L_Fuel_Quantity"]
PANEL = os.path.join("examples", "sim", "Aircraft", "Demo", "Panel", "panel.cfg")
OLD_COLOUR, NEW_COLOUR = (192, 192, 0), (0, 255, 0)
# The radio's box on the example panel (gauge02 at 110, 292, 501 x 157).
RADIO_BOX = (110, 292, 110 + 501, 292 + 157)


def copy_tree(target):
    files = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=ROOT,
                           check=True, capture_output=True).stdout.split(b"\0")
    for name in filter(None, files):
        source = os.path.join(ROOT, os.fsdecode(name))
        if not os.path.isfile(source):
            continue  # deleted in the checkout, not yet committed
        destination = os.path.join(target, os.fsdecode(name))
        os.makedirs(os.path.dirname(destination), exist_ok=True)
        shutil.copy2(source, destination)


def build(tree):
    targets = [module + "_published" for module in MODULES]
    subprocess.run(["cmake", "--build", "--preset", "linux", "-j2", "--target"] + targets, cwd=tree, check=True,
                   stdout=subprocess.DEVNULL)


def colours_in_radio(png_bytes):
    picture = Image.open(io.BytesIO(png_bytes)).convert("RGB").crop(RADIO_BOX)
    return {colour for _, colour in picture.getcolors(maxcolors=1 << 20)}


def fetch(port, path):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=5) as answer:
        return answer.read()


def reloads(port):
    messages = json.loads(fetch(port, "/api/state")).get("messages", [])
    return sum("reloaded ORIM_TR410.so" in message for message in messages)


def wait_for_reload(port, before, seconds=20):
    """The viewer's picture once it has reloaded the radio once more than
    BEFORE times (its picture alone may change as the radio's read-out
    settles)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if reloads(port) > before:
            # A cycle or two after the reload, for the new gauge's first frames.
            time.sleep(0.3)
            return fetch(port, "/api/panel.png")
        time.sleep(0.2)
    raise AssertionError(f"the viewer did not reload the radio within {seconds} s; it says: "
                         + fetch(port, "/api/state").decode())


def wait_for_message(port, text, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if any(text in message for message in json.loads(fetch(port, "/api/state")).get("messages", [])):
            return True
        time.sleep(0.2)
    return False


def main():
    panelhost = os.path.abspath(sys.argv[1])
    failures = []

    def check(condition, what):
        print(("ok: " if condition else "FAILED: ") + what)
        if not condition:
            failures.append(what)

    with tempfile.TemporaryDirectory() as work:
        tree = os.path.join(work, "tree")
        copy_tree(tree)
        subprocess.run(["cmake", "--preset", "linux"], cwd=tree, check=True, stdout=subprocess.DEVNULL)
        build(tree)
        panel = os.path.join(tree, PANEL)

        def render(name):
            out = os.path.join(work, name)
            # Run from the work folder: only the panel's own Gauges folder
            # can supply the modules.
            subprocess.run([panelhost, "render", "--panel", panel, "--out", out], cwd=work, check=True,
                           stdout=subprocess.DEVNULL)
            with open(out, "rb") as f:
                return f.read()

        before = render("before.png")
        check(OLD_COLOUR in colours_in_radio(before), "the first build's radio shows its display colour")

        viewer = subprocess.Popen([panelhost, "view", "--panel", panel, "--port", "0"], cwd=work,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            port = None
            for line in viewer.stdout:
                found = re.search(r"127\.0\.0\.1:(\d+)", line)
                if found:
                    port = int(found[1])
                    break
            if port is None:
                raise AssertionError("the viewer did not say where it listens")
            # The read-out settles in its first cycles: a picture after them.
            time.sleep(1)
            shown = fetch(port, "/api/panel.png")

            # 1. A bitmap alone.
            face = os.path.join(tree, "radio", "bitmaps", "1000.bmp")
            with open(face, "r+b") as f:
                data = bytearray(f.read())
                colours = struct.unpack_from("<I", data, 46)[0]
                for i in range(54, 54 + 4 * colours):
                    data[i] ^= 0xFF
                f.seek(0)
                f.write(data)
            build(tree)
            changed = wait_for_reload(port, 0)
            check(changed != shown, "the viewer shows the radio's new bitmap after one build")

            # 2. The source.
            source = os.path.join(tree, "radio", "radio_gauge.cpp")
            with open(source, encoding="utf-8") as f:
                text = f.read()
            edited = text.replace("DisplayColour = 0x0000C0C0", "DisplayColour = 0x0000FF00")
            if edited == text:
                raise AssertionError("radio_gauge.cpp no longer names DisplayColour = 0x0000C0C0")
            with open(source, "w", encoding="utf-8") as f:
                f.write(edited)
            build(tree)
            after = render("after.png")
            colours = colours_in_radio(after)
            check(NEW_COLOUR in colours and OLD_COLOUR not in colours,
                  "a panel rendered after the rebuild shows the radio's new display colour")
            live = wait_for_reload(port, 1)
            colours = colours_in_radio(live)
            check(NEW_COLOUR in colours and OLD_COLOUR not in colours,
                  "the running viewer shows the radio's new display colour")

            # 3. The panel file, edited as a builder edits it while it is shown.
            with open(panel, "a", encoding="utf-8") as f:
                f.write("// edited while shown\n")
            check(wait_for_message(port, f"read {panel} again"), "the viewer reads the edited panel file again")
        finally:
            # A viewer that does not stop when asked is a failure, and is
            # not left running after the test.
            viewer.terminate()
            try:
                viewer.wait(timeout=10)
            except subprocess.TimeoutExpired:
                viewer.kill()
                viewer.wait()
                check(False, "the viewer stops when asked (SIGTERM)")

    print(f"rebuild reaches the panel: {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Golden-output tests of ovk-ctrl stream-test against the virtual camera:
the report's exact texts and columns, the rate each camera is set to, a camera
the producer loses, cameras that cannot be opened or set up, exit statuses."""

import argparse
import json
import os
import re
import subprocess
import shutil
import sys
import tempfile
import threading
import unittest

CTRL = None
VIRTCAM_DIR = None


def camera(serial, model, rate, user_name="", **extra):
    # Eight buffers, as real producers ask for, so a busy machine does not lose frames.
    return dict({"id": "DEV-" + serial, "serial": serial, "model": model, "user_name": user_name,
                 "frame_rate": rate, "buf_announce_min": 8, "width": 320, "height": 240}, **extra)


def world(*devices, faults=()):
    return {"interfaces": [{"id": "GEV0", "type": "GEV", "devices": list(devices)}], "faults": list(faults)}


# A camera keeps the settings another call gave it in files under the run-time directory.
RUNTIME_DIR = None


def environment(scenario):
    env = dict(os.environ)
    env["XDG_RUNTIME_DIR"] = RUNTIME_DIR
    env["GENICAM_GENTL64_PATH"] = VIRTCAM_DIR
    env["OVK_VIRTCAM_SCENARIO"] = json.dumps(scenario)
    env.pop("OVK_DEBUG", None)
    return env


def run(*args, scenario, command="stream-test"):
    p = subprocess.run([CTRL, command, *args], env=environment(scenario), capture_output=True, text=True,
                       timeout=120)
    return p.returncode, p.stdout, p.stderr


LEGEND = ("Stream stats list:\n"
          "  dev: device_delivered/device_transmission_error/device_transform_underrun/device_underrun\n"
          "  snk: sink_delivered/sink_underrun/sink_ignored\n"
          "  pckt: res ^=  resend-packets-send\n"
          "\n")


def center(text, width):
    """The formatting library's centring: the odd blank goes to the right."""
    pad = max(width - len(text), 0)
    return " " * (pad // 2) + text + " " * (pad - pad // 2)


HEADER = ("= " + center("device-name", 36) + " dev:   deliv/err/ tr/ ur snk:   deliv/ ur/ ig fps:    0.00"
          " pckt:   res Mbps:      0\n")
ROW = re.compile(r"^= (.{36}) dev: +(\d+)/ *(\d+)/ *(\d+)/ *(\d+) snk: +(\d+)/ *(\d+)/ *(\d+) "
                 r"fps: +(\S+) pckt: +(-?\d+) Mbps: +(\S+)$")


def rows(out):
    """The statistics rows by display name: the numbers, fps and Mbps as texts."""
    found = {}
    for line in out.splitlines():
        m = ROW.match(line)
        if m and m.group(1).strip() != "device-name":
            name = m.group(1).strip()
            found[name] = {"deliv": int(m.group(2)), "err": int(m.group(3)), "tr": int(m.group(4)),
                           "ur": int(m.group(5)), "snk": int(m.group(6)), "snk_ur": int(m.group(7)),
                           "ig": int(m.group(8)), "fps": m.group(9), "pckt": int(m.group(10)), "mbps": m.group(11)}
    return found


def setup_line(name, description):
    return "= Device %-36s Stream: %s\n" % (name, description)


class StreamTest(unittest.TestCase):
    def test_cameras_report_the_rate_they_are_set_to(self):
        # Frames of 320x240 Mono8: 76800 bytes, so Mbps = fps * 0.6144. The rates
        # are high enough that the first frame, counted at its arrival, weighs little.
        rates = (200.0, 250.0, 400.0)
        cams = [camera("SER001", "Cam A", rates[0]), camera("SER002", "Cam B", rates[1], user_name="left"),
                camera("SER003", "Cam C", rates[2])]
        # Five seconds, so that a late wake-up on a busy machine stays well within 1%.
        rc, out, err = run("SER001", "SER002", "SER003", "-i", "5", "--once", scenario=world(*cams))
        self.assertEqual((rc, err), (0, ""))
        names = ["Cam A (SER001)", "Cam B (SER002)[left]", "Cam C (SER003)"]
        descriptions = ["Mono8 320x240@200.00", "Mono8 320x240@250.00", "Mono8 320x240@400.00"]
        head = "".join(setup_line(n, d) for n, d in zip(names, descriptions))
        head += LEGEND + "Starting Streams for 3 cameras.\nStarted all camera streams. Streaming for 5 seconds.\n"
        head += ".....\nStopped all camera streams.\n\nDevice list:\n"
        head += "".join("= %s %s\n" % (center(n, 27), d) for n, d in zip(names, descriptions))
        head += "\n\n"
        self.assertTrue(out.startswith(head), out)
        rest = out[len(head):].splitlines(keepends=True)
        self.assertRegex(rest[0], r"^Offset: 00:00:0[56]\n$")
        self.assertEqual(rest[1], HEADER)
        self.assertEqual(len(rest), 6, out)
        stats = rows(out)
        self.assertEqual(sorted(stats), sorted(names))
        for name, rate in zip(names, rates):
            with self.subTest(name):
                s = stats[name]
                fps = float(s["fps"])
                self.assertLess(abs(fps - rate), rate * 0.01, out)
                self.assertEqual(int(s["mbps"]), int(76800 * fps * 8 / 1e6))
                # About five seconds of frames, every delivered one reaching the sink but
                # the few still waiting in the event queue at the stop, which go with it.
                self.assertGreater(s["deliv"], rate * 4.5)
                self.assertLessEqual(s["snk"], s["deliv"])
                self.assertLessEqual(s["deliv"] - s["snk"], 4)
                self.assertEqual((s["err"], s["tr"], s["snk_ur"], s["ig"], s["pckt"]), (0, 0, 0, 0, 0))
        sum_line = rest[-1]
        self.assertRegex(sum_line, r"^Sum of Gbit per second: [0-9.]+\n$")
        total_mbps = sum(int(s["mbps"]) for s in stats.values())
        self.assertAlmostEqual(float(sum_line.split(": ")[1]), total_mbps / 1000, places=6)

    def test_free_running_camera_counts_every_frame_it_drops(self):
        # Without a set rate the camera fills buffers as fast as they come back:
        # one listener call then brings several frames, and the rate must count them all.
        rc, out, _ = run("SER001", "-i", "2", "--once", scenario=world(camera("SER001", "Cam A", 0, width=64, height=32)))
        self.assertEqual(rc, 0)
        s = rows(out)["Cam A (SER001)"]
        self.assertGreater(s["snk"], 1000)
        self.assertLess(abs(float(s["fps"]) * 2 - s["snk"]), s["snk"] * 0.05, out)

    def test_camera_lost_by_the_producer_is_marked_lost(self):
        cams = [camera("SER001", "Cam A", 100.0), camera("SER002", "Cam B", 100.0, lost_after_ms=800)]
        rc, out, err = run("SER001", "SER002", "-i", "2", "--once", scenario=world(*cams))
        self.assertEqual((rc, err), (0, ""))
        stats = rows(out)
        self.assertNotEqual(stats["Cam A (SER001)"]["fps"], "lost")
        lost = stats["Cam B (SER002)"]
        self.assertEqual((lost["fps"], lost["mbps"]), ("lost", "lost"), out)
        # It streamed until it was lost.
        self.assertGreater(lost["deliv"], 20)
        self.assertLess(lost["deliv"], 150)
        self.assertRegex(out, r"\nSum of Gbit per second: [0-9.]+\n$")

    def test_cameras_that_cannot_stream_are_skipped(self):
        cams = [camera("SER001", "Cam A", 50.0), camera("SER002", "Cam B", 50.0), camera("SER003", "Cam C", 50.0)]
        faults = [{"entry": "IFOpenDevice", "module": "DEV-SER002", "count": -1, "code": -1005, "text": "busy"},
                  {"entry": "DSStartAcquisition", "module": "DEV-SER003", "count": -1, "code": -1021}]
        rc, out, _ = run("SER001", "NOPE", "SER002", "SER003", "-i", "0", "--once",
                         scenario=world(*cams, faults=faults))
        self.assertEqual(rc, 0)
        lines = out.splitlines()
        self.assertEqual(lines[0], setup_line("Cam A (SER001)", "Mono8 320x240@50.00").rstrip("\n"))
        # The unique name, then the library's text.
        self.assertRegex(lines[1], r"^> Failed to open/create device '[^']*SER002' due to .*busy$")
        self.assertTrue(lines[2].startswith("Failed to open/create device 'Cam C (SER003)' due to "), out)
        # The identifier that names nothing is left out without a word.
        self.assertNotIn("NOPE", out)
        self.assertIn("Starting Streams for 1 cameras.\nStarted all camera streams. Streaming for 0 seconds.\n"
                      "Stopped all camera streams.\n", out)
        self.assertEqual(sorted(rows(out)), ["Cam A (SER001)"])

    def test_nothing_to_stream(self):
        cases = [
            ("no such device", ("NOPE",), world(camera("SER001", "Cam A", 30.0))),
            ("open fails", ("SER001",), world(camera("SER001", "Cam A", 30.0), faults=[
                {"entry": "IFOpenDevice", "module": "DEV-SER001", "count": -1, "code": -1005}])),
        ]
        for label, ids, scenario in cases:
            with self.subTest(label):
                rc, out, _ = run(*ids, "-i", "0", "--once", scenario=scenario)
                self.assertTrue(out.endswith("Failed to open any camera.\n"), out)
                self.assertNotIn("Stream stats list:", out)
                self.assertEqual(rc, 1)
        rc, _, err = run("NOPE", scenario={"interfaces": []})
        self.assertEqual(err, "Error: No devices are available\n")
        self.assertEqual(rc, 1)

    def test_statistics_before_any_frame_and_without_resend_counter(self):
        # In trigger mode no frame comes; the resend counter cannot be read.
        cam = camera("SER001", "A Camera With A Rather Long Model Name", 30.0)
        faults = [{"entry": "GCReadPort", "command": 0x108, "module": "DEV-SER001", "count": -1, "code": -1005}]
        keep = dict(world(cam), keep_settings=True)
        run("SER001", "TriggerMode=On", command="prop", scenario=dict(keep, reset_settings=True))
        try:
            rc, out, _ = run("SER001", "-i", "1", "--once", scenario=dict(keep, faults=faults))
        finally:
            run("SER001", scenario=dict(keep, reset_settings=True), command="device")
        self.assertEqual(rc, 0)
        name = "A Camera With A Rather Long Model Name (SER001)"
        # A name longer than the column is printed whole.
        self.assertIn("\n= %s dev:       0/  0/  0/  0 snk:       0/  0/  0 fps:    0.00 pckt:    -1 Mbps:      0\n"
                      % name, out)
        self.assertTrue(out.endswith("Sum of Gbit per second: 0\n"), out)

    def test_without_once_the_blocks_repeat_until_the_process_ends(self):
        p = subprocess.Popen([CTRL, "stream-test", "SER001", "-i", "1"], stdout=subprocess.PIPE, text=True,
                             env=environment(world(camera("SER001", "Cam A", 50.0))))
        watchdog = threading.Timer(60, p.kill)
        watchdog.start()
        lines = []
        try:
            for line in p.stdout:
                lines.append(line)
                if sum(1 for l in lines if l.startswith("Sum of Gbit per second: ")) == 2:
                    break
        finally:
            watchdog.cancel()
            p.kill()
            p.wait()
            p.stdout.close()
        start = lines.index("Starting Streams for 1 cameras.\n")
        block = lines[start + 1:]
        self.assertEqual(block[0], "Started all camera streams. Looping endlessly.\n")
        # Each pass: a dot per second, an empty line, the block, an empty line.
        for first, seconds in ((1, 1), (8, 2)):
            self.assertEqual(block[first:first + 2], [".\n", "\n"], lines)
            self.assertRegex(block[first + 2], r"^Offset: 00:00:0[%d%d]\n$" % (seconds, seconds + 1))
            self.assertEqual(block[first + 3], HEADER)
            self.assertRegex(block[first + 4], ROW)
            self.assertRegex(block[first + 5], r"^Sum of Gbit per second: [0-9.]+\n$")
        self.assertEqual(block[7], "\n")

    def test_interval_option_is_unsigned(self):
        rc, out, err = run("SER001", "-i", "-1", scenario=world(camera("SER001", "Cam A", 30.0)))
        self.assertNotEqual(rc, 0)
        self.assertEqual(out, "")
        self.assertIn("--interval", err)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--ctrl", required=True)
    parser.add_argument("--virtcam-dir", required=True)
    args, rest = parser.parse_known_args()
    CTRL, VIRTCAM_DIR = args.ctrl, args.virtcam_dir
    RUNTIME_DIR = tempfile.mkdtemp(prefix="ctrl-stream-test-")
    try:
        unittest.main(argv=[sys.argv[0], *rest])
    finally:
        shutil.rmtree(RUNTIME_DIR, True)

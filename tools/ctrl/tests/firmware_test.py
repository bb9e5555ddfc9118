#!/usr/bin/env python3
"""Golden-output tests of the firmware update against the virtual camera: the
exact texts of each end state, the prompt, the stops, and exit statuses."""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

CTRL = None
VIRTCAM_DIR = None

# Two cameras on one GigE interface (the selector scans), one on USB3.
SCENARIO = {
    "interfaces": [
        {"id": "GEV0", "type": "GEV", "devices": [
            {"id": "GEV0-SER001", "serial": "SER001", "model": "Cam A"},
            {"id": "GEV0-SER002", "serial": "SER002", "model": "Cam B"}]},
        {"id": "U3V0", "type": "U3V", "devices": [
            {"id": "U3V0-SER003", "serial": "SER003", "model": "Cam C"}]}]}

SUCCESS = "Firmware update was a success!\nPlease reconnect the camera.\n"
PROMPT = "!!! Attention !!!\nThis action could break your camera.\n\nDo you really want to proceed? [y/N] \n"


# The virtual camera's progress texts; the one that comes with an end state may
# be seen before that state.
PROGRESS = re.compile(r"(?:\d+ %\r|(?:Starting|Writing block \d of 4|Done|Write failed|Unsupported package"
                      r"|Model not in package|Device not found)\n)+")


def settled(out):
    """Removes the progress runs after checking them: percent values rise and
    stay on one line (each ends with a carriage return), each block text comes
    once and in order. Which values a run shows depends on when the
    interface's features are read, so the goldens leave them out."""
    def check(match):
        run = match.group(0)
        percents = [int(p) for p in re.findall(r"(\d+) %\r", run)]
        blocks = [int(b) for b in re.findall(r"Writing block (\d) of 4\n", run)]
        assert percents == sorted(percents), run
        assert blocks == sorted(set(blocks)), run
        return ""
    return PROGRESS.sub(check, out)


def writing(serial):
    return "Writing firmware to device %s ...\n" % serial


class FirmwareUpdate(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def package(self, text, name="pkg.fw"):
        path = os.path.join(self.dir.name, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def good(self):
        return self.package("OVK-VIRTCAM-FIRMWARE 2.0.0\nmodel=Cam A\nmodel=Cam B\nmodel=Cam C\n")

    def run_update(self, *args, stdin="", scenario=SCENARIO):
        env = dict(os.environ)
        env["GENICAM_GENTL64_PATH"] = VIRTCAM_DIR
        env["OVK_VIRTCAM_SCENARIO"] = json.dumps(scenario)
        # Bytes, so the carriage returns of the percent values stay as they are.
        env.pop("OVK_DEBUG", None)
        p = subprocess.run([CTRL, "firmware-update", *args], env=env, input=stdin.encode(), capture_output=True, timeout=60)
        self.raw = p.stdout.decode()
        return p.returncode, settled(self.raw), p.stderr.decode()

    def test_success_with_yes_shows_percent_on_one_line(self):
        rc, out, _ = self.run_update("-f", self.good(), "--yes", "SER002", "SER003")
        self.assertEqual(out, writing("SER002") + SUCCESS + writing("SER003") + SUCCESS)
        self.assertEqual(rc, 0)
        self.assertRegex(self.raw, r"\d+ %\r")
        self.assertNotRegex(self.raw, r"%\n")

    def test_error_end_states_print_their_texts_and_the_next_camera_goes_on(self):
        undefined = ("Firmware update encountered an error!\n  Error: Writing the firmware to the device failed.\n"
                     "The camera may be in an undefined state!\nPlease try again or contact support!\n")
        unsupported = ("Firmware update encountered an error!\n"
                       "The device driver does not support the supplied firmware package.\n")
        cases = [
            ("bad header", "NOT-A-FIRMWARE 1\nmodel=Cam A\n", unsupported),
            ("no version", "OVK-VIRTCAM-FIRMWARE \nmodel=Cam A\nmodel=Cam B\n", unsupported),
            ("model name too long", "OVK-VIRTCAM-FIRMWARE 2\nmodel=Cam A\nmodel=Cam B\nmodel=" + "x" * 64 + "\n",
             unsupported),
            ("unknown line", "OVK-VIRTCAM-FIRMWARE 2\nmodel=Cam A\nmodel=Cam B\nflash=all\n", unsupported),
            ("NUL byte", "OVK-VIRTCAM-FIRMWARE 2\nmodel=Cam A\x00\nmodel=Cam B\n", unsupported),
            ("too large", "OVK-VIRTCAM-FIRMWARE 2\nmodel=Cam A\nmodel=Cam B\n" + "\n" * 65536, unsupported),
            ("model missing", "OVK-VIRTCAM-FIRMWARE 2.0.0\nmodel=Cam Z\n",
             "Firmware update encountered an error!\n"
             "Supplied firmware package does not contain firmware for this device/model.\n"),
            ("write fails", "OVK-VIRTCAM-FIRMWARE 2.0.0\nmodel=Cam A\nmodel=Cam B\nfail\n",
             undefined),
        ]
        for label, text, tail in cases:
            with self.subTest(label):
                rc, out, _ = self.run_update("-f", self.package(text), "--yes", "SER001", "SER002")
                self.assertEqual(out, writing("SER001") + tail + writing("SER002") + tail)
                self.assertEqual(rc, 1)

    def test_package_lacking_one_model_fails_that_camera_only(self):
        pkg = self.package("OVK-VIRTCAM-FIRMWARE 2.0.0\nmodel=Cam B\n")
        rc, out, _ = self.run_update("-f", pkg, "--yes", "SER001", "SER002")
        self.assertEqual(out, writing("SER001") + "Firmware update encountered an error!\n"
                         "Supplied firmware package does not contain firmware for this device/model.\n"
                         + writing("SER002") + SUCCESS)
        self.assertEqual(rc, 1)

    def test_prompt_answers(self):
        cases = [
            ("y", "y\n", PROMPT + SUCCESS, 0),
            ("Y", "Y\n", PROMPT + SUCCESS, 0),
            ("n", "n\n", PROMPT + "Aborting...\n", 1),
            ("empty line", "\n", PROMPT + "Aborting...\n", 1),
            ("closed input", "", PROMPT + "Aborting...\n", 1),
            ("words then no", "yes\nno\ny \nN\n",
             PROMPT + "Please answer yes or no.\n" * 3 + "Aborting...\n", 1),
            ("word then closed", "yes\n", PROMPT + "Please answer yes or no.\nAborting...\n", 1),
        ]
        for label, answer, tail, code in cases:
            with self.subTest(label):
                rc, out, _ = self.run_update("-f", self.good(), "SER001", stdin=answer)
                self.assertEqual(out, writing("SER001") + tail)
                self.assertEqual(rc, code)

    def test_refused_first_camera_leaves_the_second_unasked(self):
        rc, out, _ = self.run_update("-f", self.good(), "SER001", "SER002", stdin="n\ny\n")
        self.assertEqual(out, writing("SER001") + PROMPT + "Aborting...\n")
        self.assertEqual(rc, 1)

    def test_model_override(self):
        # Cam A's camera takes Cam B's firmware when told to.
        rc, out, _ = self.run_update("-f", self.good(), "--yes", "--model", "Cam B", "SER001")
        self.assertEqual((rc, out), (0, writing("SER001") + SUCCESS))
        rc, out, _ = self.run_update("-f", self.good(), "--yes", "--model", "NoSuch", "SER001", "SER002")
        self.assertEqual(out, writing("SER001") +
                         "The given model override does not exist in the firmware file: \"NoSuch\"\n")
        self.assertEqual(rc, 1)

    def test_missing_package_file_is_refused_by_the_command_line(self):
        path = os.path.join(self.dir.name, "missing.fw")
        rc, _, err = self.run_update("-f", path, "--yes", "SER001")
        self.assertNotEqual(rc, 0)
        self.assertIn(path, err)  # the command line refuses a missing file

    def test_invalid_identifier_writes_nothing(self):
        rc, out, _ = self.run_update("-f", self.good(), "--yes", "SER001", "NOPE")
        self.assertEqual(out, "Device identifier \"NOPE\" is not valid!\n"
                              "No firmware written until all given identier are valid devices.\n")
        self.assertEqual(rc, 1)

    def test_identifier_that_only_starts_with_a_position_writes_nothing(self):
        # A MAC address or "1abc" must never fall back to the camera at position 0 or 1.
        for ident in ("00:A0:B1:00:00:02", "1abc", "2.9"):
            with self.subTest(ident=ident):
                rc, out, _ = self.run_update("-f", self.good(), "--yes", ident)
                self.assertEqual(out, "Device identifier \"%s\" is not valid!\n"
                                      "No firmware written until all given identier are valid devices.\n" % ident)
                self.assertEqual(rc, 1)

    def test_failed_selector_write_never_flashes_another_camera(self):
        # The scan for SER001 leaves the selector on SER001; every selector write
        # from the first skipped count on fails. The smallest count that lets both
        # scans finish makes the write for SER002 fail: nothing may be uploaded.
        for skip in range(12):
            scenario = dict(SCENARIO)
            scenario["faults"] = [{"entry": "GCWritePort", "command": 0x88, "module": "GEV0",
                                   "skip": skip, "count": -1, "code": -1005}]
            rc, out, _ = self.run_update("-f", self.good(), "--yes", "SER002", "SER001", scenario=scenario)
            if out.startswith("Unable to find device"):
                continue
            self.assertTrue(out.startswith(writing("SER002") + "Unable to select device SER002: "), out)
            self.assertNotIn("%", out)
            self.assertEqual(rc, 1)
            return
        self.fail("the selector scans never finished")

    def test_camera_without_serial_is_never_found(self):
        scenario = {"interfaces": [{"id": "GEV0", "type": "GEV", "devices": [
            {"id": "GEV0-NOSER", "serial": "", "model": "Cam A"},
            {"id": "GEV0-SER002", "serial": "SER002", "model": "Cam B"}]}]}
        rc, out, _ = self.run_update("-f", self.good(), "--yes", "Cam A", scenario=scenario)
        self.assertEqual(out, "Unable to find device \n")
        self.assertEqual(rc, 1)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--ctrl", required=True)
    parser.add_argument("--virtcam-dir", required=True)
    args, rest = parser.parse_known_args()
    CTRL, VIRTCAM_DIR = args.ctrl, args.virtcam_dir
    unittest.main(argv=[sys.argv[0], *rest])

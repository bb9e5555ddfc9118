#!/usr/bin/env python3
"""Golden-output tests of ovk-ctrl against the virtual camera: exact texts and
widths, JSON parsed by a JSON parser, captured images decoded by Pillow, and
exit statuses."""

import argparse
import atexit
import json
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

CTRL = None
VIRTCAM_DIR = None
SECOND_DIR = None

# Two cameras on one GigE interface with two subnets (one model name longer
# than 24 characters, one camera without user id), one camera on USB3.
SCENARIO = {
    "interfaces": [
        {"id": "GEV0", "type": "GEV", "display_name": "Office GigE", "mtu": 9000,
         "subnets": [{"ip": "192.168.1.1", "mask": "255.255.255.0"},
                     {"ip": "10.0.0.1", "mask": "255.0.0.0"}],
         "devices": [
             {"id": "GEV0-SER001", "serial": "SER001", "model": "Inspection Camera Model XL-2000",
              "user_name": "", "ip": "192.168.1.10", "mac": "00:11:22:33:44:55"},
             {"id": "GEV0-SER002", "serial": "SER002", "model": "Cam B", "user_name": "right",
              "ip": "192.168.1.11", "mac": "00:11:22:33:44:56"}]},
        {"id": "U3V0", "type": "U3V", "display_name": "Desk USB",
         "devices": [{"id": "U3V0-SER003", "serial": "SER003", "model": "Cam C", "user_name": "top"}]}]}


# Cameras keep their settings between calls in files under the run-time
# directory; each test run has its own.
RUNTIME_DIR = tempfile.mkdtemp(prefix="ctrl-test-")
atexit.register(shutil.rmtree, RUNTIME_DIR, True)
KEEP = dict(SCENARIO, keep_settings=True)


def run(*args, scenario=SCENARIO, gentl_path=None, file_size_limit=None):
    env = dict(os.environ)
    env["XDG_RUNTIME_DIR"] = RUNTIME_DIR
    env["GENICAM_GENTL64_PATH"] = VIRTCAM_DIR if gentl_path is None else gentl_path
    env["OVK_VIRTCAM_SCENARIO"] = json.dumps(scenario)
    env.pop("OVK_DEBUG", None)

    def limit_file_size():
        # A write past the limit fails with EFBIG, as one on a full disk does.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, resource.RLIM_INFINITY))

    p = subprocess.run([CTRL, *args], env=env, capture_output=True, text=True, timeout=60,
                       preexec_fn=limit_file_size if file_size_limit is not None else None)
    return p.returncode, p.stdout, p.stderr


TL = "OVK Virtual Camera Producer"


class CommandLine(unittest.TestCase):
    def test_no_arguments_prints_the_full_help(self):
        rc, out, err = run()
        self.assertEqual(rc, 0)
        self.assertTrue(out.startswith("No arguments given\n\nSimple ovk camera control utility\n"))
        self.assertIn("Usage: ovk-ctrl [OPTIONS] [SUBCOMMAND]", out)
        names = ("list", "device", "interface", "prop", "save-prop", "load-prop", "image", "stream-test",
                 "firmware-update", "system", "version")
        # Listed in declaration order.
        positions = [out.index("\n%s\n" % name) for name in names]
        self.assertEqual(positions, sorted(positions))
        self.assertIn("Update the device firmware.", out)
        # The interval's initial value is not a declared default.
        self.assertRegex(out, r"-i,--interval UINT +Interval in which to print stream statistics.")
        # The model override is in the hidden group.
        self.assertNotIn("--model", out)

    def test_help_subcommand_and_help_all_agree(self):
        rc1, help_out, _ = run("help")
        rc2, all_out, _ = run("--help-all")
        self.assertEqual((rc1, rc2), (0, 0))
        self.assertEqual(help_out, all_out)
        self.assertIn(" Print all help texts and exit", help_out)
        self.assertIn("Image file type to save. [bmp,png,jpeg,tiff]", help_out)

    def test_version_flag_wins_over_a_subcommand(self):
        rc, out, _ = run("--version", "list")
        self.assertEqual(rc, 0)
        self.assertRegex(out, r"^ovk-ctrl \S+ \S+\n$")

    def test_parse_errors_stop_before_the_library(self):
        cases = [
            ("device", "--json", "--serials"),
            ("prop", "--json", "-s", "0"),
            ("prop", "--interface", "--device-driver", "0"),
            ("image", "-f", "x.bmp", "--type", "jpg", "0"),
            ("image", "-f", "x.bmp", "--type", "BMP", "0"),
            ("image", "-f", "x.bmp", "--count", "0", "0"),
            ("image", "-f", "x.bmp", "--count", "-3", "0"),
            ("image", "-f", "x.bmp", "--timeout", "-2", "0"),
            ("image", "0"),
            ("prop",),
        ]
        for args in cases:
            with self.subTest(args=args):
                rc, out, err = run(*args)
                self.assertNotEqual(rc, 0)
                self.assertEqual(out, "")
                self.assertIn("Run with --help", err)

    def test_system_report_ends_with_the_producer_path(self):
        rc, out, _ = run("system")
        self.assertEqual(rc, 0)
        self.assertTrue(out.startswith("\n"))
        self.assertIn("Drivers:", out)
        self.assertIn(TL, out)
        self.assertTrue(out.endswith("Environment:\n    GENICAM_GENTL64_PATH: %s\n" % VIRTCAM_DIR))

    def test_gentl_path_option_replaces_the_environment(self):
        rc, out, _ = run("--gentl-path", "/nonexistent/x", "system")
        self.assertEqual(rc, 0)
        self.assertTrue(out.endswith("    GENICAM_GENTL64_PATH: /nonexistent/x\n"))
        rc, out, _ = run("--gentl-path", "", "system")
        self.assertTrue(out.endswith("    GENICAM_GENTL64_PATH: %s\n" % VIRTCAM_DIR))


class Reports(unittest.TestCase):
    def test_list_golden(self):
        rc, out, err = run("list")
        self.assertEqual((rc, err), (0, ""))
        expected = (
            "TransportLayer: %s\n" % TL +
            "    %s\n" % ("0  " + "Office GigE".ljust(64)) +
            "         MTU=9000 IPv4=[192.168.1.1, 10.0.0.1]\n"
            "\n"
            "            " + "  0   Inspection Camera Model XL-2000 SER001                    \n"
            "                    Status: 'Reachable' IPv4: '192.168.1.10' MAC: '00:11:22:33:44:55' \n"
            "            " + "  1   Cam B                    SER002   right            \n"
            "                    Status: 'Reachable' IPv4: '192.168.1.11' MAC: '00:11:22:33:44:56' \n"
            "\n"
            "    %s\n" % ("1  " + "Desk USB".ljust(64)) +
            "\n"
            "            " + "  2   Cam C                    SER003   top              \n"
            "                    Status: 'Reachable' \n"
            "\n"
            "\n")
        self.assertEqual(out, expected)

    def test_device_table_golden(self):
        rc, out, _ = run("device")
        self.assertEqual(rc, 0)
        self.assertEqual(out.splitlines(), [
            "Index ModelName                Serial   UserID           TransportLayer",
            "  0   Inspection Camera Model XL-2000 SER001                    " + TL,
            "        Status: 'Reachable' IPv4: '192.168.1.10' MAC: '00:11:22:33:44:55' ",
            "  1   Cam B                    SER002   right            " + TL,
            "        Status: 'Reachable' IPv4: '192.168.1.11' MAC: '00:11:22:33:44:56' ",
            "  2   Cam C                    SER003   top              " + TL,
            "        Status: 'Reachable' ",
        ])

    def test_serials_have_no_line_end(self):
        rc, out, _ = run("device", "--serials")
        self.assertEqual((rc, out), (0, "SER001 SER002 SER003 "))

    def test_device_json_documents(self):
        rc, out, _ = run("device", "--json")
        self.assertEqual(rc, 0)
        docs = json.loads(out)
        self.assertEqual(len(docs), 3)
        self.assertIn('\n    {\n        "DeviceReachableStatus"', out)
        gige = {"DeviceReachableStatus", "GevDeviceGateway", "GevDeviceIPAddress", "GevDeviceMACAddress",
                "GevDeviceSubnetMask", "ModelName", "Serial", "TransportLayerName", "UniqueName", "UserID",
                "Version"}
        self.assertEqual(set(docs[0]), gige)
        self.assertEqual(list(docs[0]), sorted(docs[0]))
        self.assertEqual(docs[0]["UserID"], "")
        self.assertEqual(docs[0]["GevDeviceMACAddress"], "00:11:22:33:44:55")
        self.assertEqual(docs[2]["Serial"], "SER003")
        self.assertNotIn("GevDeviceIPAddress", docs[2])

    def test_device_lookup_by_identifier(self):
        cases = [  # identifier, serial shown
            ("SER002", "SER002"), ("OVK-VirtCam Producer-SER003", "SER003"), ("Cam C", "SER003"),
            ("right", "SER002"), ("1", "SER002"), (" 2", "SER003"), ("0", "SER001"), ("02", "SER003"),
        ]
        for ident, serial in cases:
            with self.subTest(ident=ident):
                rc, out, _ = run("device", ident, "--serials")
                self.assertEqual((rc, out), (0, serial + " "))

    def test_device_tree_golden(self):
        rc, out, _ = run("device", "1")
        self.assertEqual(rc, 0)
        self.assertIn("ModelName                       : 'Cam B'\n", out)
        self.assertIn("UserID                          : 'right'\n", out)
        self.assertEqual(len(out.splitlines()), 11)

    def test_identifiers_that_match_nothing_fail(self):
        # A position is only a whole decimal number: text that starts with digits names no camera.
        for ident in ("NOPE", "-1", "+1", "3", "12345678901234567890", "1abc", "2.9", "1x", "0 ",
                      "00:11:22:33:44:56", " "):
            with self.subTest(ident=ident):
                rc, out, err = run("device", ident)
                self.assertEqual((rc, out), (1, ""))
                self.assertEqual(err, "Error: Failed to find device for id '%s'\n\n" % ident)
        for ident in ("NOPE", "1abc", "0.5", "2", "01:00"):
            with self.subTest(interface=ident):
                rc, out, err = run("interface", ident)
                self.assertEqual((rc, err), (1, "Error: Failed to find interface for id '%s'\n" % ident))
        rc, out, err = run("prop", "--interface", "1x", "DeviceSelector")
        self.assertEqual((rc, err), (1, "Error: Failed to find interface for id '1x'\n"))
        rc, out, _ = run("image", "-f", "x-{}.bmp", "2.9")
        self.assertEqual((rc, out), (1, "Failed to find device for id '2.9'"))

    def test_interface_reports(self):
        rc, out, _ = run("interface")
        self.assertEqual(rc, 0)
        self.assertEqual(out, "TransportLayer: %s\n" % TL +
                         "    %s\n" % ("0  " + "Office GigE".ljust(64)) +
                         "         MTU=9000 IPv4=[192.168.1.1, 10.0.0.1]\n" +
                         "    %s\n" % ("1  " + "Desk USB".ljust(64)) + "\n")
        rc, out, _ = run("interface", "0", "--json")
        doc = json.loads(out)
        self.assertEqual(doc["TransportLayerType"], "GigEVision")
        self.assertEqual(doc["GevInterfaceSubnet"], ["192.168.1.1/255.255.255.0", "10.0.0.1/255.0.0.0"])
        self.assertEqual(doc["MaximumTransmissionUnit"], "9000")
        rc, out, _ = run("interface", "Desk USB")
        self.assertIn("DisplayName                     : 'Desk USB'\n", out)
        self.assertNotIn("GevInterfaceSubnet", out)
        rc, out, _ = run("interface", "Office GigE")
        self.assertIn("GevInterfaceSubnet              : "
                      "'[\"192.168.1.1/255.255.255.0\", \"10.0.0.1/255.0.0.0\"]'\n", out)
        rc, out, _ = run("interface", "--json")
        self.assertEqual([d["DisplayName"] for d in json.loads(out)], ["Office GigE", "Desk USB"])

    def test_nothing_found(self):
        empty = {"interfaces": []}
        cases = [  # args, stdout, stderr, exit code
            (("list",), "    No GenTL providers found\n", "", 0),
            (("interface",), "    No Interfaces found\n", "", 0),
            (("interface", "--json"), "null\n", "", 0),
            (("device",), "No devices found\n", "", 0),
            (("device", "--json"), "null\n", "", 0),
            (("device", "0"), "", "Error: No devices are available\n", 1),
        ]
        for args, out_text, err_text, code in cases:
            with self.subTest(args=args):
                rc, out, err = run(*args, gentl_path="/nonexistent")
                self.assertEqual((rc, out, err), (code, out_text, err_text))
        rc, out, _ = run("list", scenario=empty)
        self.assertEqual(out, "    No GenTL providers found\n")


class TwoTransportLayers(unittest.TestCase):
    # The producer found first has a name that sorts after the other one's.
    SCENARIO = dict(SCENARIO, by_file={"ovk-virtcam-no-debug.cti": {
        "transport_layer": {"display_name": "ZZZ Bench Producer"},
        "interfaces": [{"id": "BENCH0", "type": "U3V", "display_name": "Bench USB",
                        "devices": [{"id": "BENCH0-SER009", "serial": "SER009", "model": "Bench Cam"}]}]}})

    def run2(self, *args):
        return run(*args, scenario=self.SCENARIO, gentl_path=VIRTCAM_DIR + ":" + SECOND_DIR)

    def test_interface_sorts_transport_layers_and_list_keeps_their_order(self):
        rc, out, _ = self.run2("interface")
        self.assertEqual(rc, 0)
        groups = [l for l in out.splitlines() if l.startswith("TransportLayer: ")]
        self.assertEqual(groups, ["TransportLayer: " + TL, "TransportLayer: ZZZ Bench Producer"])
        self.assertIn("    1  Office GigE", out)  # the position in the whole interface list
        rc, out, _ = self.run2("list")
        self.assertEqual(rc, 0)
        groups = [l for l in out.splitlines() if l.startswith("TransportLayer: ")]
        self.assertEqual(groups, ["TransportLayer: ZZZ Bench Producer", "TransportLayer: " + TL])
        self.assertIn("\n              0   Bench Cam                SER009                    \n", out)
        self.assertIn("\n              3   Cam C ", out)

    def test_devices_of_both_producers(self):
        rc, out, _ = self.run2("device", "--serials")
        self.assertEqual((rc, out), (0, "SER009 SER001 SER002 SER003 "))
        rc, out, _ = self.run2("device", "SER009", "--json")
        doc = json.loads(out)
        self.assertEqual(doc["TransportLayerName"], "ZZZ Bench Producer")
        self.assertEqual(doc["UserID"], "")


class Properties(unittest.TestCase):
    def test_short_form_golden(self):
        rc, out, _ = run("prop", "--interface", "0", "-s", "MaximumTransmissionUnit", "DeviceSelector",
                         "InterfaceType", "DeviceUserID")
        self.assertEqual(rc, 0)
        self.assertEqual(out, (
            "MaximumTransmissionUnit - Integer, Av: 1, Lck: 0, RO: 1 Value: 9000 B \n\n"
            "DeviceSelector - Integer, Av: 1, Lck: 0, RO: 0 Value: 0  [0;1;1]\n\n"
            "InterfaceType - Enumeration, Av: 1, Lck: 0, RO: 1 Value: 'GigEVision' (1), "
            "Entries: [\"GigEVision\", \"USB3Vision\"]\n\n"
            "DeviceUserID - String, Av: 1, Lck: 0, RO: 1 Value: '', MaxLength: 64\n\n"))

    def test_long_form_of_a_read_only_integer(self):
        rc, out, _ = run("prop", "--interface", "0", "GevInterfaceMACAddress")
        self.assertEqual(rc, 0)
        self.assertEqual(out, (
            "GevInterfaceMACAddress   - Type: Integer, DisplayName: GevInterfaceMACAddress\n"
            "    Description: GevInterfaceMACAddress\n"
            "    Tooltip: GevInterfaceMACAddress\n"
            "            \n"
            "    Visibility: Beginner, Available: true, Locked: false, ReadOnly: true\n"
            "    Representation: 'MACAddress', Unit: '', IncrementMode: 'Increment'\n"
            "    Value: 00:A0:B1:FF:00:00\n"
            "\n"))

    def test_selector_lists_what_it_selects(self):
        rc, out, _ = run("prop", "--interface", "0", "DeviceSelector=")
        self.assertEqual(rc, 0)
        self.assertIn("    Selected properties:\n        DeviceID\n", out)
        self.assertIn("    Min: 0, Max: 1\n    Inc: 1\n    Value: 0\n", out)

    def test_json_form(self):
        rc, out, _ = run("prop", "--interface", "0", "--json")
        self.assertEqual(rc, 0)
        docs = json.loads(out)
        by_name = {d["name"]: d for d in docs}
        sel = by_name["DeviceSelector"]
        self.assertEqual((sel["minimum"], sel["maximum"], sel["increment"], sel["value"]), (0, 1, 1, 0))
        self.assertIn("DeviceSerialNumber", sel["selectedProperties"])
        mtu = by_name["MaximumTransmissionUnit"]
        self.assertNotIn("minimum", mtu)
        self.assertEqual((mtu["value"], mtu["isReadOnly"], mtu["unit"]), (9000, True, "B"))
        enum = by_name["InterfaceType"]
        self.assertEqual(enum["value"], "GigEVision")
        self.assertEqual([e["intValue"] for e in enum["entries"]], [1, 2])
        self.assertEqual(list(sel), sorted(sel))
        rc, out, _ = run("prop", "--interface", "0", "--json", "DeviceUserID")
        self.assertEqual(json.loads(out)["value"], "")

    def test_setting_and_failures(self):
        rc, out, _ = run("prop", "--interface", "0", "DeviceSelector=1", "DeviceSerialNumber")
        self.assertEqual(rc, 0)
        self.assertTrue(out.startswith("Setting property 'DeviceSelector' to '1'\n"))
        self.assertIn("    Value: 'SER002', MaxLength: 64\n", out)
        cases = [  # argument, expected line
            ("Nope", "Failed to find property for name: 'Nope'\n"),
            ("Nope=", "Failed to find property for name: 'Nope'\n"),
            ("DeviceSelector=1=2", "Setting property 'DeviceSelector' to '1=2'\n"
                                   "Failed to set value '1=2' on property 'DeviceSelector'. Message: "),
            ("InterfaceID=x", "Setting property 'InterfaceID' to 'x'\n"
                              "Failed to set value 'x' on property 'InterfaceID'. Message: "),
        ]
        for arg, text in cases:
            with self.subTest(arg=arg):
                rc, out, _ = run("prop", "--interface", "0", arg, "DeviceSelector=0")
                self.assertEqual(rc, 1)
                self.assertTrue(out.startswith(text), out)
                self.assertTrue(out.endswith("Setting property 'DeviceSelector' to '0'\n"))

    def test_missing_sources(self):
        rc, _, err = run("prop", "--interface", "NOPE")
        self.assertEqual((rc, err), (1, "Error: Failed to find interface for id 'NOPE'\n"))
        rc, _, err = run("prop", "NOPE")
        self.assertEqual((rc, err), (1, "Error: Failed to find device for id 'NOPE'\n"))


class PropertyFiles(unittest.TestCase):
    def test_interface_settings_round_trip(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "itf.json")
            rc, out, err = run("save-prop", "-f", path, "--interface", "0")
            self.assertEqual((rc, out, err), (0, "", ""))
            with open(path) as f:
                saved = json.load(f)
            self.assertEqual(saved["DeviceSelector"], 0)
            self.assertEqual(saved["FirmwareUpdatePackageFile"], "")
            rc, out, err = run("load-prop", "-f", path, "--interface", "0")
            self.assertEqual((rc, out, err), (0, "", ""))
            with open(path, "w") as f:
                json.dump({"DeviceSelector": 1, "GevInterfaceSubnetSelector": 1}, f)
            rc, out, err = run("load-prop", "-f", path, "--interface", "0")
            self.assertEqual((rc, out, err), (0, "", ""))

    def test_every_map_saved_restores(self):
        forms = (("--interface", "0"), ("--interface", "1"), ("SER001",), ("SER003",),
                 ("--device-driver", "SER001"))
        with tempfile.TemporaryDirectory() as tmp:
            for form in forms:
                with self.subTest(form=form):
                    path = os.path.join(tmp, "-".join(form) + ".json")
                    rc, out, err = run("save-prop", "-f", path, *form, scenario=KEEP)
                    self.assertEqual((rc, out, err), (0, "", ""))
                    with open(path) as f:
                        saved = json.load(f)
                    # The driver map holds only read-only values: an empty document.
                    self.assertEqual(saved == {}, form[0] == "--device-driver", saved)
                    rc, out, err = run("load-prop", "-f", path, *form, scenario=KEEP)
                    self.assertEqual((rc, out, err), (0, "", ""))

    def test_a_save_without_room_keeps_the_saved_settings(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "keep.json")
            rc, out, err = run("save-prop", "-f", path, "SER001")
            self.assertEqual((rc, out, err), (0, "", ""))
            with open(path, "rb") as f:
                good = f.read()
            for earlier in (b"E" * len(good), None):
                with self.subTest(earlier=earlier is not None):
                    if earlier is not None:
                        with open(path, "wb") as f:
                            f.write(earlier)
                    elif os.path.exists(path):
                        os.remove(path)
                    rc, out, err = run("save-prop", "-f", path, "SER001", file_size_limit=len(good) // 2)
                    self.assertEqual(rc, 1)
                    self.assertTrue(err.startswith("Error: "), err)
                    self.assertEqual(sorted(os.listdir(tmp)), ["keep.json"] if earlier is not None else [])
                    if earlier is not None:
                        with open(path, "rb") as f:
                            self.assertTrue(f.read() == earlier, "the saved settings were changed")
            rc, out, err = run("save-prop", "-f", path, "SER001")
            self.assertEqual((rc, out, err), (0, "", ""))
            with open(path, "rb") as f:
                self.assertEqual(f.read(), good)

    def test_reading_what_is_not_a_file_is_a_load_failure(self):
        with tempfile.TemporaryDirectory() as tmp:
            for path in (tmp, "/dev/null"):
                with self.subTest(path=path):
                    rc, out, err = run("load-prop", "-f", path, "--interface", "0")
                    self.assertEqual((rc, err), (1, ""))
                    self.assertTrue(out.startswith("Failed to load file '%s' due to error: " % path), out)
                    self.assertIn("'%s'" % path, out[len("Failed to load file '%s'" % path):])

    def test_load_failures_exit_non_zero(self):
        missing = "/nonexistent/missing.json"
        rc, out, _ = run("load-prop", "-f", missing, "--interface", "0")
        self.assertEqual(rc, 1)
        self.assertTrue(out.startswith("Failed to load file '%s' due to error: " % missing))
        self.assertFalse(out.endswith("\n"))
        rc, _, err = run("save-prop", "-f", "/nonexistent/dir/x.json", "--interface", "0")
        self.assertEqual(rc, 1)
        self.assertTrue(err.startswith("Error: "))


class DeviceProperties(unittest.TestCase):
    def setUp(self):
        run("prop", "SER001", "-s", "Width", scenario=dict(KEEP, reset_settings=True))

    def test_a_setting_reads_back_in_the_next_call(self):
        rc, out, _ = run("prop", "SER001", "Width=320", "Width", scenario=KEEP)
        self.assertEqual(rc, 0)
        self.assertTrue(out.startswith("Setting property 'Width' to '320'\nWidth "))
        self.assertIn("    Value: 320\n", out)
        rc, out, _ = run("prop", "SER001", "-s", "Width", scenario=KEEP)
        self.assertRegex(out, r"^Width - Integer, Av: 1, Lck: 0, RO: 0 Value: 320 ")

    def test_settings_file_round_trip(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "cam.json")
            run("prop", "SER001", "ExposureTime=5000", scenario=KEEP)
            rc, out, err = run("save-prop", "-f", path, "SER001", scenario=KEEP)
            self.assertEqual((rc, out, err), (0, "", ""))
            with open(path) as f:
                self.assertEqual(json.load(f)["ExposureTime"], 5000)
            run("prop", "SER001", "ExposureTime=100", scenario=KEEP)
            rc, out, err = run("load-prop", "-f", path, "SER001", scenario=KEEP)
            self.assertEqual((rc, out, err), (0, "", ""))
            rc, out, _ = run("prop", "SER001", "--json", "ExposureTime", scenario=KEEP)
            self.assertEqual(json.loads(out)["value"], 5000)

    def test_every_form_of_the_camera_map(self):
        for form in ((), ("-s",), ("--device-driver",)):
            with self.subTest(form=form):
                rc, out, err = run("prop", "SER001", *form)
                self.assertEqual((rc, err), (0, ""))
                self.assertNotEqual(out, "")
        rc, out, _ = run("prop", "SER001", "--json")
        names = {d["name"]: d for d in json.loads(out)}
        self.assertIn("Width", names)
        self.assertLessEqual({"Integer", "Float", "Enumeration", "Boolean", "String", "Command", "Register"},
                             {d["type"] for d in names.values()})


class EndlessSelector(unittest.TestCase):
    def test_device_reports_end_when_the_selector_takes_any_index(self):
        # The GigE interface takes every DeviceSelector index up to 2^32 - 1 and
        # its serial numbers cannot be read, so no index ever shows a camera.
        scenario = json.loads(json.dumps(SCENARIO))
        scenario["interfaces"][0]["device_selector_max"] = 4294967295
        scenario["faults"] = [{"entry": "GCReadPort", "command": 0x1C0, "module": "GEV0"}]
        for args in (("device", "SER001"), ("device", "--json"), ("list",)):
            with self.subTest(args=args):
                rc, out, err = run(*args, scenario=scenario)
                self.assertEqual((rc, err), (0, ""))
                self.assertIn("SER001", out)
                self.assertNotIn("192.168.1.10", out)  # no network details without the selected camera


class Images(unittest.TestCase):
    def test_unknown_device(self):
        rc, out, _ = run("image", "-f", "x-{}.bmp", "NOPE")
        self.assertEqual((rc, out), (1, "Failed to find device for id 'NOPE'"))

    def test_identifiers_of_any_length_name_no_camera(self):
        # Up to the longest single argument the system passes to a program.
        rng = random.Random(20261228)
        printable = "".join(chr(c) for c in range(33, 127))
        for n in (100, 1000, 10000, 100000):
            cases = (("digits", "7" * n), ("digits then x", "1" * (n - 1) + "x"),
                     ("digits then .1.1.1", "9" * (n - 6) + ".1.1.1"), ("separators", "." * n),
                     ("hex groups", ("ab:" * n)[:n]),
                     ("random", "x" + "".join(rng.choice(printable) for _ in range(n - 1))))
            for kind, text in cases:
                with self.subTest(kind=kind, n=n):
                    rc, out, _ = run("image", "-f", "x.bmp", text)
                    self.assertEqual((rc, out), (1, "Failed to find device for id '%s'" % text))

    def test_captured_images_decode(self):
        from PIL import Image
        with tempfile.TemporaryDirectory() as tmp:
            for kind, ext in (("png", "png"), ("bmp", "bmp"), ("tiff", "tif"), ("jpeg", "jpg")):
                with self.subTest(kind=kind):
                    pattern = os.path.join(tmp, "img-{:03}." + ext)
                    rc, out, err = run("image", "-f", pattern, "--count", "3", "--type", kind, "SER001")
                    self.assertEqual((rc, out, err), (0, "", ""))
                    for i in range(3):
                        with Image.open(pattern.format(i)) as im:
                            self.assertEqual(im.size, (640, 480))
                            if kind != "jpeg":
                                grey = im.convert("L")
                                # Each line is one value, the next line one more (frame id + y).
                                self.assertEqual((grey.getpixel((100, 3)) - grey.getpixel((100, 2))) % 256, 1)
                                self.assertEqual(grey.getpixel((0, 2)), grey.getpixel((639, 2)))

    def test_the_extension_chooses_the_writer_unless_the_type_is_given(self):
        from PIL import Image
        cases = [  # file name, options, format written
            ("a-{}.png", (), "PNG"), ("b.jpg", (), "JPEG"), ("c.jpeg", (), "JPEG"), ("d.tif", (), "TIFF"),
            ("e.tiff", (), "TIFF"), ("f.bmp", (), "BMP"), ("G.PNG", (), "PNG"), ("h.raw", (), "BMP"),
            ("i", (), "BMP"), ("j.png.d/k", (), "BMP"), ("l.png", ("--type", "bmp"), "BMP"),
            ("m.bmp", ("--type", "png"), "PNG"), ("n.tif", ("--type", "jpeg"), "JPEG"),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            os.mkdir(os.path.join(tmp, "j.png.d"))
            for name, options, kind in cases:
                with self.subTest(name=name, options=options):
                    path = os.path.join(tmp, name)
                    rc, out, err = run("image", "-f", path, *options, "SER001")
                    self.assertEqual((rc, out, err), (0, "", ""))
                    with Image.open(path.format(0)) as im:
                        self.assertEqual((im.format, im.size), (kind, (640, 480)))

    def test_one_name_without_braces_is_written_again(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "same.png")
            rc, _, _ = run("image", "-f", path, "--count", "2", "--type", "png", "SER002")
            self.assertEqual(rc, 0)
            self.assertEqual(os.listdir(tmp), ["same.png"])

    def test_a_bad_name_pattern_is_an_error(self):
        rc, out, err = run("image", "-f", "/tmp/x-}{.bmp", "SER001")
        self.assertEqual(rc, 1)
        self.assertTrue(err.startswith("Error: "))

    def test_timeout_in_trigger_mode_writes_nothing(self):
        with tempfile.TemporaryDirectory() as tmp:
            run("prop", "SER002", "TriggerMode=On", scenario=dict(KEEP, reset_settings=True))
            rc, out, _ = run("image", "-f", os.path.join(tmp, "t-{}.bmp"), "--timeout", "200", "SER002",
                             scenario=KEEP)
            run("prop", "SER002", "TriggerMode=Off", scenario=dict(KEEP, reset_settings=True))
            self.assertEqual((rc, out), (1, "Timeout elapsed."))
            self.assertEqual(os.listdir(tmp), [])

    def test_fewer_frames_than_asked_is_a_timeout_and_writes_nothing(self):
        # Two frames a second for two seconds: a few of twenty come, however late the
        # snap starts waiting after the acquisition start (earlier frames are not kept).
        scenario = json.loads(json.dumps(SCENARIO))
        scenario["interfaces"][0]["devices"][1]["frame_rate"] = 2.0
        with tempfile.TemporaryDirectory() as tmp:
            rc, out, _ = run("image", "-f", os.path.join(tmp, "t-{}.bmp"), "--count", "20", "--timeout", "2000",
                             "SER002", scenario=scenario)
            self.assertEqual(rc, 1)
            self.assertRegex(out, r"^Timeout elapsed\. [1-9] of 20 frames received\.$")
            self.assertEqual(os.listdir(tmp), [])

    def test_a_camera_lost_while_the_capture_waits_ends_it_with_a_message(self):
        # A frame a second, and the camera is gone a second after the open:
        # five never come, and the tool must say so rather than wait (the
        # run's own limit is a minute).
        scenario = json.loads(json.dumps(SCENARIO))
        scenario["interfaces"][0]["devices"][0].update(frame_rate=1.0, lost_after_ms=1000)
        for timeout in ("-1", "600000"):
            with self.subTest(timeout=timeout), tempfile.TemporaryDirectory() as tmp:
                rc, out, err = run("image", "-f", os.path.join(tmp, "l-{}.bmp"), "--count", "5", "--timeout",
                                   timeout, "SER001", scenario=scenario)
                self.assertEqual((rc, out), (1, ""))
                self.assertEqual(err, "Error: ovk_snapsink_snap_sequence: "
                                      "The device has become invalid (e.g. it was unplugged)\n")
                self.assertEqual(os.listdir(tmp), [])

    def test_timeout_minus_one_waits_until_the_frames_come(self):
        with tempfile.TemporaryDirectory() as tmp:
            rc, out, err = run("image", "-f", os.path.join(tmp, "w-{}.bmp"), "--count", "2", "--timeout", "-1",
                               "SER001")
            self.assertEqual((rc, out, err), (0, "", ""))
            self.assertEqual(sorted(os.listdir(tmp)), ["w-0.bmp", "w-1.bmp"])
        rc, out, _ = run("help")
        self.assertIn("Timeout in milliseconds; -1 waits until the frames come.", out)


def main():
    global CTRL, VIRTCAM_DIR, SECOND_DIR
    parser = argparse.ArgumentParser()
    parser.add_argument("--ctrl", required=True)
    parser.add_argument("--virtcam-dir", required=True)
    parser.add_argument("--second-producer-dir", required=True)
    args, rest = parser.parse_known_args()
    CTRL, VIRTCAM_DIR, SECOND_DIR = args.ctrl, args.virtcam_dir, args.second_producer_dir
    unittest.main(argv=[sys.argv[0], *rest], verbosity=1)


if __name__ == "__main__":
    main()

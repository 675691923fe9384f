#!/usr/bin/python3
"""The plug-in in Ardour, driven headless through Ardour's Lua interpreter with its
dummy audio backend: one track with the VST3, one with the LV2 and one dry, each fed
the same test signal by a small Lua generator (ardour/test_signal.lua). The session
is saved, closed and reopened (every value must come back), then each track is
exported alone with Ardour's export tool, and each export must cancel against
pikora-render of the dry export with the same settings, lined up at exactly the
latency Ardour reports for that plug-in (the same for both formats).

usage: ardour_session_test.py PIKORA_RENDER VST3_BUNDLE LV2_BUNDLE WORK_FOLDER
"""

import glob
import os
import re
import subprocess
import sys

import numpy as np

from host_common import Checks, coarse_lag, db, fresh_folder, read_wav, require_programs, rms, saved_state, skip

RENDER, VST3_BUNDLE, LV2_BUNDLE, WORK = sys.argv[1:5]
HERE = os.path.dirname(os.path.abspath(__file__))
VST3_SCANNER = "/usr/lib/ardour7/ardour-vst3-scanner"
RATE = 48000
SECONDS = 4

# (drive %, input dB, output dB) on each track; unlike the defaults and each other.
SETTINGS = {"vst3": (60.0, 3.0, -2.0), "lv2": (35.0, -4.0, 5.0)}

check = Checks()


def normalised(drive, input_db, output_db):
    """The VST3's parameters as a host sets them: 0 to 1 over each range."""
    return drive / 100.0, (input_db + 24.0) / 48.0, (output_db + 24.0) / 48.0


def prepare_home(home):
    """A home folder of its own: the built bundles where Ardour looks for plug-ins,
    the test signal among its Lua scripts, and the VST3 in Ardour's plug-in cache
    (its headless interpreter reads the cache and does not scan)."""
    for folder, bundle in ((".vst3", VST3_BUNDLE), (".lv2", LV2_BUNDLE)):
        os.makedirs(os.path.join(home, folder))
        os.symlink(bundle, os.path.join(home, folder, os.path.basename(bundle)))
    scripts = os.path.join(home, ".config", "ardour7", "scripts")
    os.makedirs(scripts)
    os.symlink(os.path.join(HERE, "ardour", "test_signal.lua"), os.path.join(scripts, "pikora_host_test_signal.lua"))
    env = dict(os.environ, HOME=home, LD_LIBRARY_PATH="/usr/lib/ardour7")
    scan = subprocess.run([VST3_SCANNER, "-f", os.path.join(home, ".vst3", os.path.basename(VST3_BUNDLE))],
                          env=env, capture_output=True, text=True, timeout=120)
    check(scan.returncode == 0, "Ardour's VST3 scanner indexes the bundle")
    if scan.returncode != 0:
        print(scan.stdout + scan.stderr)


def run_lua(env, mode):
    """Runs ardour/session.lua in one mode; returns {(track, label): value}, latencies."""
    result = subprocess.run(["ardour7-lua", os.path.join(HERE, "ardour", "session.lua")],
                            env=dict(env, PIKORA_MODE=mode), capture_output=True, text=True, timeout=300)
    log = result.stdout + result.stderr
    with open(os.path.join(WORK, "ardour-%s.log" % mode), "w") as f:
        f.write(log)
    failed = result.returncode != 0 or "Error:" in log
    check(not failed, "Ardour's interpreter runs the %s step" % mode)
    if failed:
        print(log[-3000:])
    values = {(m[1], m[2]): float(m[3]) for m in re.finditer(r"^value (\S+) (\S+) (\S+)$", log, re.M)}
    latencies = {m[1]: int(m[2]) for m in re.finditer(r"^latency (\S+) (\d+)$", log, re.M)}
    return values, latencies


def expected_values():
    values = {}
    for track, settings in SETTINGS.items():
        shown = normalised(*settings) if track == "vst3" else settings
        values.update({(track, label): v for label, v in zip(("Drive", "Input", "Output"), shown)})
    return values


def add_session_range(session_file):
    """Ardour exports the session range; with no regions there is none yet, and its
    interpreter cannot add one, so it goes into the saved session file."""
    superclocks = 282240000 * SECONDS
    text = open(session_file).read()
    location = ('<Locations><Location id="990001" name="session" start="a0" end="a%d" flags="IsSessionRange" '
                'locked="0" timestamp="0" cue="0"/></Locations>' % superclocks)
    text, count = re.subn(r"<Locations/>|<Locations>.*?</Locations>", location, text, count=1, flags=re.S)
    check(count == 1, "the session file has the session range added")
    open(session_file, "w").write(text)


def check_lv2_state(session_dir):
    """The state Ardour saved for the LV2 (and handed back on reopening) holds the
    drive and both gains."""
    files = glob.glob(os.path.join(session_dir, "plugins", "*", "*", "state.ttl"))
    check(len(files) >= 1, "Ardour keeps the LV2's state in the session (%d file(s))" % len(files))
    for path in files:
        found = re.search(r'StateString> "([^"]*)"', open(path).read())
        params = saved_state(found.group(1))[0] if found else {}
        wanted = dict(zip(("drive", "input", "output"), SETTINGS["lv2"]))
        check(all(abs(params.get(k, np.nan) - v) < 1e-4 for k, v in wanted.items()),
              "the LV2's saved state holds %s (%s)" % (params, os.path.relpath(path, session_dir)))


def export(env, session_dir, snapshot):
    path = os.path.join(WORK, snapshot + ".wav")
    result = subprocess.run(["ardour7-export", "-b", "float", "-o", path, session_dir, snapshot],
                            env=env, capture_output=True, text=True, timeout=300)
    check(result.returncode == 0 and os.path.exists(path), "Ardour exports the snapshot %s" % snapshot)
    return read_wav(path)[0] if os.path.exists(path) else None


def render(dry_path, track, settings):
    out = os.path.join(WORK, "render-%s.wav" % track)
    drive, input_db, output_db = settings
    subprocess.run([RENDER, "--drive", str(drive), "--input", str(input_db), "--output", str(output_db), dry_path, out],
                   check=True, capture_output=True)
    return read_wav(out)[0]


def compare_export(track, wet, dry_path, latency):
    """The export must be the plug-in's sound: lined up, it cancels against the
    renderer's output for the same input and settings; and against a render at
    another drive it must not, or the check would prove nothing."""
    rendered = render(dry_path, track, SETTINGS[track])
    lag = coarse_lag(rendered[:, 0], wet[:, 0], 4096)
    settle = RATE // 4
    # Search around the correlation peak only (the full search is slow in Python).
    best = None
    for candidate in range(lag - 4, lag + 5):
        depth = null_depth(rendered, wet, candidate, settle)
        if best is None or depth < best[1]:
            best = (candidate, depth)
    lag, depth = best
    check(depth <= -90.0, "%s: the export cancels against pikora-render with the same settings to %.1f dB"
          % (track.upper(), depth))
    check(lag == latency, "%s: it lines up at exactly the latency Ardour reports (%d samples; reported %d)"
          % (track.upper(), lag, latency))
    other = SETTINGS[track][0] + 10.0
    rendered_other = render(dry_path, track + "-other", (other,) + SETTINGS[track][1:])
    other_depth = null_depth(rendered_other, wet, lag, settle)
    check(other_depth > -40.0, "%s: a render at %g %% drive does not cancel (%.1f dB), so the settings reached the DSP"
          % (track.upper(), other, other_depth))
    return lag, depth


def null_depth(reference, signal, lag, settle):
    """Residual of signal[n + lag] - reference[n] over the signal's length, relative
    to the reference, both channels, leaving out the first quarter second."""
    start = settle + max(0, -lag)
    end = min(len(reference), len(signal) - lag) - 64
    ref = reference[start:end]
    sig = signal[start + lag:end + lag]
    return db(rms(sig - ref) / max(rms(ref), 1e-30))


def main():
    require_programs("ardour7-lua", "ardour7-export")
    if not os.access(VST3_SCANNER, os.X_OK):
        skip("Ardour's VST3 scanner is missing (%s)" % VST3_SCANNER)
    fresh_folder(WORK)
    home = os.path.join(WORK, "home")
    prepare_home(home)

    session_dir = os.path.join(WORK, "session")
    env = dict(os.environ, HOME=home, PIKORA_SESSION_DIR=session_dir, PIKORA_SESSION_NAME="pikora")
    for track, settings in SETTINGS.items():
        shown = normalised(*settings) if track == "vst3" else settings
        for label, value in zip(("DRIVE", "INPUT", "OUTPUT"), shown):
            env["PIKORA_%s_%s" % (track.upper(), label)] = repr(value)

    expected = expected_values()
    built, _ = run_lua(env, "build")
    check(all(abs(built.get(k, np.nan) - v) < 1e-4 for k, v in expected.items()),
          "both plug-ins take the drive and both gains: %s" % sorted(built.items()))
    add_session_range(os.path.join(session_dir, "pikora.ardour"))

    reopened, latencies = run_lua(env, "reopen")
    for key, value in sorted(expected.items()):
        got = reopened.get(key)
        if key[0] == "lv2":
            # Ardour 7.3 saves no value for an LV2 property control and does not
            # take the values the plug-in announces into it (patch:Set, which the
            # plug-in sends after its state is restored): the control reads 0 until
            # the user or automation sets it. The values come back through the
            # plug-in's own state (checked below, and heard in the export).
            print("note  reopened: Ardour 7.3's own LV2 %s control reads %s" % (key[1], got))
            continue
        check(got is not None and abs(got - value) < 1e-4,
              "reopened: %s %s is %s (saved %.6f)" % (key[0].upper(), key[1], got, value))
    check_lv2_state(session_dir)
    for track in ("vst3", "lv2"):
        check(latencies.get(track, 0) > 0, "Ardour reads the %s's latency: %s samples" % (track.upper(), latencies.get(track)))
    check(latencies.get("vst3") == latencies.get("lv2"), "the VST3 and the LV2 report the same latency (%s and %s)"
          % (latencies.get("vst3"), latencies.get("lv2")))

    dry = export(env, session_dir, "only-dry")
    check(dry is not None and rms(dry) > 0.05, "the dry export holds the test signal")
    if dry is None:
        return check.result()
    dry_path = os.path.join(WORK, "only-dry.wav")
    for track in ("vst3", "lv2"):
        wet = export(env, session_dir, "only-" + track)
        if wet is not None:
            compare_export(track, wet, dry_path, latencies.get(track, -1))
    return check.result()


if __name__ == "__main__":
    sys.exit(main())

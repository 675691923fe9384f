#!/usr/bin/python3
"""The LV2 in jalv, the LV2 reference host, on a private JACK server with the dummy
driver (no sound card), all started and stopped here:

- jalv loads the built bundle, takes the drive from its command line and shows
  the plug-in's latency on its JACK ports;
- a test signal comes out changed at 50 % drive, and exactly as pikora-render
  makes it, lined up by the latency jalv shows;
- switching the host's bypass (the lv2:enabled port) while it plays reaches the
  DSP: the output turns into the input delayed by that latency;
- state saved by jalv's GTK front end (File > Save, after a click on the editor's
  language toggle) holds the drive, both gains and the language, and jalv -l
  brings them back: the sound again matches pikora-render at those settings, the
  controls of jalv's generic UI show them, and saving once more gives the same
  values and language.

usage: jalv_host_test.py PIKORA_RENDER LV2_BUNDLE WORK_FOLDER
"""

import os
import subprocess
import sys
import time

from host_common import Checks, Display, JackServer, db, fresh_folder, require_programs, rms, write_wav, read_wav
from jalv_rig import (Jalv, Rig, announced_values, control_args, find_window, lv2_env, port_latency,
                      read_saved_state, save_state_from_gtk, test_signal, window_geometry, xdo)

RENDER, BUNDLE, WORK = sys.argv[1:4]
RATE = 48000
check = Checks()

# The editor's language toggle: "JP" at the page's top left (860 x 620 page).
JAPANESE_BUTTON = (40, 60)
SAVED = (63.0, -5.0, 4.0)  # drive %, input dB, output dB set before saving


def render(dry, settings, name, bypass=False):
    """pikora-render of the recorded dry signal."""
    source, out = os.path.join(WORK, name + "-dry.wav"), os.path.join(WORK, name + "-render.wav")
    write_wav(source, dry, RATE)
    drive, input_db, output_db = settings
    args = ["--drive", str(drive), "--input", str(input_db), "--output", str(output_db)] + (["--bypass"] if bypass else [])
    subprocess.run([RENDER, *args, source, out], check=True, capture_output=True)
    return read_wav(out)[0]


def residual(reference, wet, latency, start, end):
    """wet[n + latency] - reference[n] over [start, end), relative to the reference, in dB."""
    ref = reference[start:end]
    return db(rms(wet[start + latency:end + latency] - ref) / max(rms(ref), 1e-30))


def play_and_record(env, server, jalv_args, name, during=None, seconds=3.0, program="jalv"):
    """Runs jalv (console or GTK front end), plays the test signal through it and records dry and wet.
    `during(jalv, rig)` is called once, half way. Returns (recording, latency) or
    (None, None) when jalv did not come up."""
    host = Jalv(program, env, name, jalv_args, os.path.join(WORK, name + ".log"))
    rig = Rig(server.name, test_signal(RATE, seconds + 1.0))
    try:
        if not host.wait_for_ports(rig.player):
            check(False, "jalv loads the LV2 (%s):\n%s" % (name, host.output()[-2000:]))
            return None, None
        latency = port_latency(env, name + ":audio_out_1")
        rig.connect(name)
        time.sleep(0.3)
        rig.start()
        halfway = False
        while rig.elapsed() < seconds:
            if during and not halfway and rig.elapsed() >= seconds / 2:
                during(host, rig)
                halfway = True
            time.sleep(0.02)
        recording = rig.stop()
        check(host.process.poll() is None, "jalv is still running after playing (%s)" % name)
        return recording, latency
    finally:
        rig.close()
        code = host.quit()
        check(code == 0, "jalv quits cleanly (%s, exit code %s)" % (name, code))


def sound_checks(env, server):
    """Console jalv at the default drive, its bypass (the lv2:enabled port) switched
    on while the signal plays; then the GTK front end with the drive set to 50 %
    from its command line. (Console jalv 1.6.6 hands host messages to the plug-in
    only when a UI is shown, so a property such as the drive set with its -c never
    arrives there; the GTK front end delivers it.)"""
    marks = {}

    def bypass(host, rig):
        marks["bypass"] = len(rig.chunks) * rig.player.blocksize
        host.command("set enabled 0")

    recording, latency = play_and_record(env, server, [], "pikora-jalv", during=bypass, seconds=4.0)
    if recording is None:
        return
    check(latency is not None and 0 < latency < 1000,
          "jalv shows the plug-in's latency on its JACK ports: %s frames" % latency)
    if latency is None:
        return
    dry, wet = recording[:, :2], recording[:, 2:]
    switch = marks["bypass"]
    playing = (RATE // 2, switch - 1024)

    changed = residual(dry, wet, latency, *playing)
    check(changed > -40.0, "at the default drive the output differs from the input (%.1f dB apart)" % changed)
    same = residual(render(dry[:switch], (25, 0, 0), "drive25"), wet, latency, *playing)
    check(same <= -80.0, "the output is pikora-render's, lined up by the latency jalv shows (%.1f dB)" % same)
    bypassed = residual(dry, wet, latency, switch + RATE, len(dry) - latency - 64)
    check(bypassed <= -80.0, "switching jalv's bypass while playing reaches the DSP: the output becomes the input "
          "delayed by the latency (%.1f dB)" % bypassed)

    recording, latency = play_and_record(env, server, control_args(drive=50), "pikora-jalv-gtk", seconds=2.5,
                                         program="jalv.gtk3")
    if recording is None or latency is None:
        return
    dry, wet = recording[:, :2], recording[:, 2:]
    span = (RATE // 2, len(dry) - latency - 64)
    changed = residual(dry, wet, latency, *span)
    check(changed > -40.0, "at 50 %% drive the output differs from the input (%.1f dB apart)" % changed)
    same = residual(render(dry, (50, 0, 0), "drive50"), wet, latency, *span)
    check(same <= -80.0, "the drive set from jalv.gtk3's command line reaches the DSP: the output is pikora-render's "
          "at 50 %% (%.1f dB)" % same)
    default = residual(render(dry, (25, 0, 0), "drive25-gtk"), wet, latency, *span)
    check(default > -40.0, "and not the default 25 %%'s (%.1f dB)" % default)


def save_with_gtk(env, name, args, folder, before_save=None):
    """Opens jalv.gtk3 with the plug-in's UI, runs before_save(window, geometry), saves
    into `folder` and quits. True when the state was saved."""
    host = Jalv("jalv.gtk3", env, name, args, os.path.join(WORK, name + ".log"))
    try:
        window = find_window(env, "Pikora Saturation")
        check(window is not None, "jalv.gtk3 opens its window (%s)" % name)
        if window is None:
            print(host.output()[-2000:])
            return False
        time.sleep(2.0)
        if before_save:
            before_save(window, window_geometry(env, window))
        saved = save_state_from_gtk(env, window, folder)
        check(saved, "jalv.gtk3 saves the state into its save folder (%s)" % name)
        return saved
    finally:
        code = host.quit()
        check(code == 0, "jalv.gtk3 quits cleanly (%s, exit code %s)" % (name, code))


def generic_ui_values(env, folder):
    """Runs jalv.gtk3 with its generic UI on a saved state and returns the values
    the plug-in sent to that UI's controls (jalv writes its dump when it quits)."""
    host = Jalv("jalv.gtk3", env, "pikora-gtk-generic", ["-g", "-d", "-l", folder],
                os.path.join(WORK, "pikora-gtk-generic.log"))
    try:
        check(find_window(env, "Pikora Saturation") is not None, "jalv.gtk3 opens its generic UI")
        time.sleep(2.0)
    finally:
        code = host.quit()
        check(code == 0, "jalv.gtk3 quits cleanly (generic UI, exit code %s)" % code)
    return announced_values(host.output())


def state_checks(env, server):
    first, second = os.path.join(WORK, "saved"), os.path.join(WORK, "saved-again")

    def choose_japanese(window, geometry):
        # The plug-in's page sits at the bottom of jalv's window, below its menu bar.
        x, y, width, height = geometry
        top = y + height - 620
        xdo(env, "mousemove", x + JAPANESE_BUTTON[0], top + JAPANESE_BUTTON[1])
        xdo(env, "click", 1)
        time.sleep(0.5)

    if not save_with_gtk(env, "pikora-gtk-save", control_args(*SAVED), first, choose_japanese):
        return
    params, attributes, _ = read_saved_state(first)
    wanted = dict(zip(("drive", "input", "output"), SAVED))
    check(all(abs(params.get(k, float("nan")) - v) < 1e-4 for k, v in wanted.items()),
          "jalv's saved state holds the drive and both gains: %s" % params)
    check(attributes.get("uiEnglish") == "0", "jalv's saved state holds the language chosen in the editor "
          "(uiEnglish=%s, Japanese is 0)" % attributes.get("uiEnglish"))

    # Loaded again with -l: the sound is pikora-render's at the saved settings.
    recording, latency = play_and_record(env, server, ["-l", first], "pikora-jalv-load", seconds=2.5)
    if recording is not None and latency is not None:
        dry, wet = recording[:, :2], recording[:, 2:]
        end = len(dry) - latency - 64
        same = residual(render(dry, SAVED, "loaded"), wet, latency, RATE // 2, end)
        check(same <= -80.0, "jalv -l gives back the drive and both gains: the sound is pikora-render's at "
              "%g %%, %+g dB, %+g dB (%.1f dB)" % (SAVED + (same,)))

    # Loaded into jalv.gtk3 with its generic UI: the controls it shows are set from
    # the values the plug-in announces (dumped with -d).
    shown = generic_ui_values(env, first)
    wanted = dict(zip(("drive", "input", "output"), SAVED))
    check(set(shown) == set(wanted) and all(abs(shown[k] - v) < 1e-4 for k, v in wanted.items()),
          "jalv's generic UI, loaded with the saved state, shows the saved drive and both gains: %s" % shown)

    # Loaded into the GTK front end and saved again: the same values and language.
    if save_with_gtk(env, "pikora-gtk-load", ["-l", first], second):
        params_again, attributes_again, _ = read_saved_state(second)
        check(params_again == params, "loaded and saved again, the values are the same: %s" % params_again)
        check(attributes_again.get("uiEnglish") == "0",
              "loaded and saved again, the language is still Japanese (uiEnglish=%s)" % attributes_again.get("uiEnglish"))


def main():
    require_programs("jalv", "jalv.gtk3", "jackd", "jack_lsp", "Xvfb", "xdotool")
    fresh_folder(WORK)
    with JackServer("pikora-jalv-%d" % os.getpid(), RATE, 1024) as server, Display() as display:
        env = lv2_env(dict(display.env, **server.env), BUNDLE, WORK)
        env = dict(env, DISPLAY=display.name, HOME=os.path.join(WORK, "home"))
        os.makedirs(env["HOME"], exist_ok=True)
        sound_checks(env, server)
        state_checks(env, server)
    return check.result()


if __name__ == "__main__":
    sys.exit(main())

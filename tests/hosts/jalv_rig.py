"""jalv, the LV2 reference host, on a private JACK server: the console front end
for sound, the GTK front end (which embeds the plug-in's own X11 UI through suil)
for the UI and for saving state, and a player and a recorder of our own around it."""

import os
import re
import signal
import subprocess
import time

import numpy as np

from host_common import skip

URI = "urn:tamsuko:pikora-saturation"
# jalv names a property control after its URI.
CONTROL = "tamsuko_pikora_saturation_"


def lv2_env(base_env, bundle, work):
    """LV2_PATH holding only the built bundle, so that jalv loads this build."""
    folder = os.path.join(work, "lv2")
    os.makedirs(folder, exist_ok=True)
    link = os.path.join(folder, os.path.basename(bundle))
    if not os.path.islink(link):
        os.symlink(bundle, link)
    return dict(base_env, LV2_PATH=folder)


def control_args(drive=None, input_db=None, output_db=None):
    args = []
    for name, value in (("drive", drive), ("input", input_db), ("output", output_db)):
        if value is not None:
            args += ["-c", "%s%s=%g" % (CONTROL, name, value)]
    return args


class Jalv:
    """One jalv process; its output goes to a log file that the test reads."""

    def __init__(self, program, env, name, args, log_path):
        self.name, self.log_path = name, log_path
        self.log = open(log_path, "w")
        # GTK without a session bus: settings in memory, no accessibility bridge.
        env = dict(env, GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1")
        name_flag = ["-n", name, "-x"] if program == "jalv" else ["--jack-name", name, "-x"]
        self.process = subprocess.Popen([program, *name_flag, *args, URI], env=env, stdin=subprocess.PIPE,
                                        stdout=self.log, stderr=subprocess.STDOUT, text=True)

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def output(self):
        if not self.log.closed:
            self.log.flush()
        return open(self.log_path, errors="replace").read()

    def wait_for_ports(self, client, timeout=30):
        """True once jalv shows the plug-in's four audio ports on the JACK graph."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.process.poll() is not None:
                return False
            if len(client.get_ports(self.name + ":audio_", is_audio=True)) >= 4:
                return True
            time.sleep(0.1)
        return False

    def quit(self, timeout=20):
        """Asks jalv to quit as Ctrl+C does; returns its exit code, or None if it hung."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            code = None
        self.log.close()
        return code


def port_latency(env, port):
    """The playback latency JACK shows for a port (what jalv set from the plug-in's
    latency port), in frames."""
    text = subprocess.run(["jack_lsp", "-l", port], env=env, capture_output=True, text=True).stdout
    found = re.search(r"playback latency = \[ (\d+) (\d+) \]", text)
    return int(found.group(1)) if found else None


class Rig:
    """A player and a recorder on the JACK graph: the player's stereo output feeds
    jalv's inputs and the recorder's 'dry' pair, jalv's outputs feed the 'wet'
    pair. Being separate clients they run in that order within one cycle, so dry
    and wet are recorded side by side and the wet lags by the plug-in's latency
    alone."""

    def __init__(self, server_name, signal_frames):
        try:
            import jack
        except ImportError:
            skip("the JACK client library for Python (python3-jack-client) is not installed")
        self.jack = jack
        self.signal = np.asarray(signal_frames, dtype=np.float32)
        self.position = 0
        self.playing = False
        self.chunks = []
        self.player = jack.Client("pikora-player", no_start_server=True, servername=server_name)
        self.recorder = jack.Client("pikora-recorder", no_start_server=True, servername=server_name)
        self.outs = [self.player.outports.register("out_%d" % i) for i in (1, 2)]
        self.ins = [self.recorder.inports.register(n) for n in ("dry_1", "dry_2", "wet_1", "wet_2")]
        self.player.set_process_callback(self._play)
        self.recorder.set_process_callback(self._record)
        self.player.activate()
        self.recorder.activate()

    def _play(self, frames):
        chunk = np.zeros((frames, 2), dtype=np.float32)
        if self.playing:
            part = self.signal[self.position:self.position + frames]
            chunk[:len(part)] = part
            self.position += frames
        for c, port in enumerate(self.outs):
            port.get_array()[:] = chunk[:, c]

    def _record(self, frames):
        if self.playing:
            self.chunks.append(np.stack([p.get_array().copy() for p in self.ins], axis=1))

    def connect(self, host_name):
        for c in (1, 2):
            self.player.connect("pikora-player:out_%d" % c, "%s:audio_in_%d" % (host_name, c))
            self.player.connect("pikora-player:out_%d" % c, "pikora-recorder:dry_%d" % c)
            self.recorder.connect("%s:audio_out_%d" % (host_name, c), "pikora-recorder:wet_%d" % c)

    def start(self):
        self.chunks, self.position, self.playing = [], 0, True

    def elapsed(self):
        return self.position / float(self.player.samplerate)

    def stop(self):
        """Stops and returns the recording: frames x (dry L, dry R, wet L, wet R)."""
        self.playing = False
        time.sleep(0.1)
        return np.concatenate(self.chunks) if self.chunks else np.zeros((0, 4))

    def close(self):
        for client in (self.player, self.recorder):
            client.deactivate()
            client.close()


def test_signal(rate, seconds):
    """Left: a 220 Hz tone with a 3.1 kHz tone above it; right: a 150 Hz tone that
    swells at 2 Hz."""
    t = np.arange(int(rate * seconds)) / rate
    left = 0.4 * np.sin(2 * np.pi * 220 * t) + 0.2 * np.sin(2 * np.pi * 3100 * t)
    right = 0.5 * np.sin(2 * np.pi * 150 * t + 1) * (0.5 + 0.5 * np.sin(2 * np.pi * 2 * t))
    return np.stack([left, right], axis=1)


def xdo(env, *args):
    subprocess.run(["xdotool", *[str(a) for a in args]], env=env, check=True, capture_output=True)
    time.sleep(0.08)


def find_window(env, name, timeout=30):
    """The id of the first visible window whose title matches, or None."""
    try:
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", name],
                               env=env, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    ids = found.stdout.split()
    return ids[0] if found.returncode == 0 and ids else None


def window_geometry(env, window):
    """(x, y, width, height) of a window on the screen."""
    text = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=env,
                          capture_output=True, text=True, check=True).stdout
    values = dict(line.split("=", 1) for line in text.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def save_state_from_gtk(env, window, folder, timeout=20):
    """Saves the plug-in's state as a jalv user does: File > Save, the folder typed
    into the dialog's name field, Enter. True once jalv has written state.ttl."""
    x, y, _, _ = window_geometry(env, window)
    xdo(env, "mousemove", x + 19, y + 12)  # "File", at the menu bar's left
    xdo(env, "click", 1)
    time.sleep(0.5)
    xdo(env, "key", "Down")  # its first item, "Save"
    xdo(env, "key", "Return")
    dialog = find_window(env, "Save State", timeout=10)
    if dialog is None:
        return False
    xdo(env, "windowfocus", "--sync", dialog)
    time.sleep(0.5)
    xdo(env, "key", "ctrl+a")
    xdo(env, "type", "--delay", "5", folder)
    # Enter, and the dialog's "_Save" button by its mnemonic should Enter not do.
    for keys in ("Return", "alt+s"):
        xdo(env, "key", keys)
        deadline = time.time() + timeout / 2
        while time.time() < deadline:
            if os.path.exists(os.path.join(folder, "state.ttl")):
                time.sleep(0.3)
                return True
            time.sleep(0.1)
    return False


def announced_values(dump):
    """{parameter: value} of the last patch:Set the plug-in sent for each
    parameter, from a jalv -d dump of the plug-in <=> UI communication: the values
    the controls of jalv's UI show."""
    found = re.findall(r"## Plugin => UI[^#]*##\s*\[\]\s*a patch:Set ;\s*patch:property <%s:(\w+)> ;"
                       r"\s*patch:value \"([^\"]+)\"" % re.escape(URI), dump)
    return {name: float(value) for name, value in found}


def read_saved_state(folder):
    """The plug-in's own state in a jalv save folder: its parameters and the root
    element's attributes; and the port values jalv wrote beside it."""
    from host_common import saved_state
    text = open(os.path.join(folder, "state.ttl")).read()
    found = re.search(r'StateString>\s+"([^"]*)"', text)
    params, attributes = saved_state(found.group(1)) if found else ({}, {})
    return params, attributes, text

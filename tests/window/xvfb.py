"""A private X display for the window tests: Xvfb on a free display number, with
the window-manager atoms JUCE looks for (it asks for them only if they exist and
fails with BadAtom on a bare server without them)."""

import os
import subprocess
import time

WM_ATOMS = [
    "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
    "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS", "_NET_WORKAREA",
    "_MOTIF_WM_HINTS",
]


class Display:
    """Starts Xvfb with -noreset (so the atoms outlive every client) and stops it on exit."""

    def __init__(self, size="1024x768"):
        self.size = size

    def __enter__(self):
        for number in range(90, 140):
            if os.path.exists("/tmp/.X11-unix/X%d" % number) or os.path.exists("/tmp/.X%d-lock" % number):
                continue
            self.name = ":%d" % number
            self.server = subprocess.Popen(["Xvfb", self.name, "-screen", "0", self.size + "x24", "-noreset", "-nolisten", "tcp"],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(100):
                if os.path.exists("/tmp/.X11-unix/X%d" % number):
                    self.env = dict(os.environ, DISPLAY=self.name, LANG="C.UTF-8", LC_ALL="C.UTF-8")
                    for atom in WM_ATOMS:
                        subprocess.run(["xprop", "-root", "-f", atom, "8s", "-set", atom, "x"], env=self.env, check=True)
                    return self
                time.sleep(0.05)
            self.server.kill()
        raise SystemExit("no free X display number")

    def __exit__(self, *exception):
        self.server.terminate()
        self.server.wait()
        return False


class Checks:
    """Prints each check as it is made and counts the failures."""

    def __init__(self):
        self.failures = []

    def __call__(self, condition, message):
        print(("ok    " if condition else "FAIL  ") + message, flush=True)
        if not condition:
            self.failures.append(message)

    def result(self):
        if self.failures:
            print("%d check(s) failed" % len(self.failures))
            return 1
        print("all checks passed")
        return 0

"""Driving the window host (WindowHost.cpp) and reading what its windows show."""

import json
import subprocess
import time


class Host:
    """The window host as a child process, spoken to line by line."""

    def __init__(self, program, env, args=()):
        self.process = subprocess.Popen([program, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        line = self.process.stdout.readline().strip()
        if line != "ready":
            raise SystemExit("the window host did not start: " + line)

    def send(self, command):
        """Sends a command and returns the words of its answer."""
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().split()

    def report(self):
        # A few ticks of the editor's 30 Hz timer, so the page has caught up.
        time.sleep(0.3)
        self.process.stdin.write("report\n")
        self.process.stdin.flush()
        text = ""
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise SystemExit("the window host ended early")
            text += line
            try:
                return json.loads(text)
            except json.JSONDecodeError:
                continue

    def quit(self):
        """Asks the host to quit; returns its exit code."""
        self.send("quit")
        self.process.stdin.close()
        return self.process.wait(timeout=20)

    def kill_if_running(self):
        if self.process.poll() is None:
            self.process.kill()


def screenshot(env, path, x=0, width=860, height=620):
    """The window of that size whose left edge is at x on the screen, as a PNG file."""
    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+0" % (width, height, x), "+repage", path],
                   env=env, check=True)
    return path


def mean_difference(a, b, region):
    """Mean absolute difference, 0 to 1, of two pictures over a WxH+X+Y region."""
    result = subprocess.run(["compare", "-metric", "MAE", "-extract", region, a, b, "null:"],
                            capture_output=True, text=True)
    return float(result.stderr.split("(")[1].split(")")[0])

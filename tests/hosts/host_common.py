"""What the tests in real hosts share: skipping when a host is missing, temporary
JACK servers, reading WAV files, lining two signals up and measuring how deeply
they cancel."""

import os
import shutil
import subprocess
import sys
import time
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
from xvfb import Checks, Display  # noqa: E402,F401  (shared with the window tests)

# CTest reads this exit code as "skipped" (SKIP_RETURN_CODE in tests/CMakeLists.txt).
SKIP = 77


def skip(reason):
    print("SKIP  " + reason, flush=True)
    sys.exit(SKIP)


def require_programs(*names):
    """Skips the test unless every program is on the PATH."""
    missing = [name for name in names if shutil.which(name) is None]
    if missing:
        skip("host program(s) not installed: %s (scripts/setup-test-hosts.sh installs them)" % ", ".join(missing))


def fresh_folder(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def read_wav(path):
    """A WAV file's samples as float64 frames x channels, and its rate (16/24/32-bit
    integer or 32-bit float)."""
    import scipy.io.wavfile
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # hosts add chunks scipy does not read
        rate, data = scipy.io.wavfile.read(path)
    if data.dtype.kind == "i":
        data = data / float(2 ** (8 * data.dtype.itemsize - 1))
    data = np.asarray(data, dtype=np.float64)
    return (data if data.ndim == 2 else data[:, None]), rate


def write_wav(path, frames, rate):
    import scipy.io.wavfile
    scipy.io.wavfile.write(path, rate, np.asarray(frames, dtype=np.float32))


def db(x):
    return 20 * np.log10(max(float(x), 1e-30))


def rms(x):
    return float(np.sqrt(np.mean(np.square(x)))) if len(x) else 0.0


def best_alignment(reference, signal, max_lag, skip_frames=0):
    """The lag (signal[n + lag] ~ reference[n]) within +-max_lag that leaves the
    smallest residual, and that residual relative to the reference in dB. Frames
    before skip_frames (settling) and the ends the lag cuts off are left out."""
    best = (None, np.inf)
    n = min(len(reference), len(signal)) - 2 * max_lag
    for lag in range(-max_lag, max_lag + 1):
        start = max(skip_frames, max_lag)
        ref = reference[start:start + n - skip_frames]
        sig = signal[start + lag:start + lag + len(ref)]
        depth = db(rms(sig - ref) / max(rms(ref), 1e-30))
        if depth < best[1]:
            best = (lag, depth)
    return best


def coarse_lag(reference, signal, max_lag):
    """The lag of the cross-correlation peak, for a first guess (mono, float)."""
    size = 1 << int(np.ceil(np.log2(len(reference) + len(signal))))
    spectrum = np.fft.rfft(signal, size) * np.conj(np.fft.rfft(reference, size))
    correlation = np.fft.irfft(spectrum, size)
    lags = np.concatenate([np.arange(0, max_lag + 1), np.arange(-max_lag, 0)])
    values = np.concatenate([correlation[:max_lag + 1], correlation[-max_lag:]])
    return int(lags[np.argmax(values)])


class JackServer:
    """A private JACK server with the dummy driver (no sound card), started and
    stopped by the test; clients find it through JACK_DEFAULT_SERVER."""

    def __init__(self, name, rate=48000, period=256):
        self.name, self.rate, self.period = name, rate, period

    def __enter__(self):
        self.env = dict(os.environ, JACK_DEFAULT_SERVER=self.name, JACK_NO_AUDIO_RESERVATION="1",
                        JACK_NO_START_SERVER="1")
        self.log = open(os.path.join("/tmp", "jackd-%s.log" % self.name), "w")
        self.process = subprocess.Popen(["jackd", "-n", self.name, "--no-realtime", "-d", "dummy",
                                         "-r", str(self.rate), "-p", str(self.period)],
                                        env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
        for _ in range(100):
            if self.process.poll() is not None:
                break
            if subprocess.run(["jack_lsp"], env=self.env, capture_output=True).returncode == 0:
                return self
            time.sleep(0.1)
        self.stop()
        skip("the JACK server (dummy driver) did not start; see /tmp/jackd-%s.log" % self.name)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()

    def __exit__(self, *exception):
        self.stop()
        return False


# The plug-in's saved state as hosts store it: JUCE's own base64 ("SIZE.DATA",
# six bits per character, least significant first) around a binary envelope
# ("VC2!", a 32-bit size, then the XML).
JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def decode_juce_base64(text):
    size, data = text.split(".", 1)
    out = bytearray(int(size))
    bit = 0
    for character in data:
        value = JUCE_BASE64.index(character)
        for b in range(6):
            if (value >> b) & 1 and bit // 8 < len(out):
                out[bit // 8] |= 1 << (bit % 8)
            bit += 1
    return bytes(out)


def saved_state(text):
    """The plug-in's state from a host's base64 string: {param id: value} and the
    root element's other attributes (the language among them)."""
    import xml.etree.ElementTree as ElementTree
    blob = decode_juce_base64(text)
    if blob[:4] != b"VC2!":
        raise ValueError("not a saved state: %r" % blob[:8])
    length = int.from_bytes(blob[4:8], "little")
    root = ElementTree.fromstring(blob[8:8 + length].rstrip(b"\0"))
    params = {p.get("id"): float(p.get("value")) for p in root.iter("PARAM")}
    return params, dict(root.attrib)

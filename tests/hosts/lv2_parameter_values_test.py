#!/usr/bin/python3
"""The LV2 tells its host every parameter's value: a bare LV2 host of our own
(ctypes, no JACK, no display) runs the plug-in block by block and reads the
patch:Set messages on its notify port.

- The first block after instantiation carries every value (the defaults), so a
  host that keeps its own controls need not guess them.
- A quiet block carries none, and a value the host sets is not echoed back.
- patch:Get with no property is answered with every value, with one property with
  that one.
- Restoring a state announces every value with the next block, also the ones the
  state leaves as they were.

usage: lv2_parameter_values_test.py LV2_BUNDLE LV2INFO
"""

import ctypes as C
import struct
import sys

from host_common import Checks
from lv2_ctypes import (LV2, Option, RetrieveFunction, StateInterface, StoreFunction, UridMap, atom, feature_list,
                        load_descriptor, patch_object, port_indices, read_object, read_sequence, sequence)

BUNDLE, LV2INFO = sys.argv[1:3]
URI = b"urn:tamsuko:pikora-saturation"
RATE, BLOCK = 48000.0, 256
DEFAULTS = {"drive": 25.0, "input": 0.0, "output": 0.0}
check = Checks()


class Plugin:
    """One instance with its ports connected to buffers of ours."""

    def __init__(self):
        self.urid = UridMap()
        self.numbers = [C.c_float(RATE), C.c_int32(BLOCK), C.c_int32(1)]
        entries = [Option(0, 0, self.urid(key), C.sizeof(value), self.urid(kind), C.cast(C.pointer(value), C.c_void_p))
                   for key, value, kind in (("rate", self.numbers[0], "float"), ("max_block", self.numbers[1], "int"),
                                            ("min_block", self.numbers[2], "int"))]
        self.options = (Option * (len(entries) + 1))(*entries, Option(0, 0, 0, 0, 0, None))
        self.features = feature_list([self.urid.feature(), (LV2["options"], C.cast(self.options, C.c_void_p)),
                                      (LV2["bounded"], None)])
        self.library, self.descriptor = load_descriptor(BUNDLE, URI)
        d = self.descriptor.contents
        self.instance = d.instantiate(self.descriptor, RATE, (BUNDLE + "/").encode(), self.features)
        if not self.instance:
            sys.exit("the plug-in did not instantiate")
        ports = port_indices(BUNDLE, URI, LV2INFO)
        self.audio = {name: (C.c_float * BLOCK)() for name in ("audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2")}
        self.controls = {"latency": C.c_float(0), "freeWheeling": C.c_float(0), "enabled": C.c_float(1)}
        self.input = C.create_string_buffer(4096)
        self.output = C.create_string_buffer(8192)
        for name, buffer in list(self.audio.items()) + list(self.controls.items()):
            d.connect_port(self.instance, ports[name], C.cast(C.pointer(buffer), C.c_void_p))
        d.connect_port(self.instance, ports["in"], C.cast(self.input, C.c_void_p))
        d.connect_port(self.instance, ports["out"], C.cast(self.output, C.c_void_p))
        d.activate(self.instance)
        state = d.extension_data(LV2["state"])
        self.state = C.cast(state, C.POINTER(StateInterface)).contents if state else None

    def property_urid(self, name):
        return self.urid(URI + b":" + name.encode())

    def run(self, *messages):
        """Runs one block with these atoms on the control port; returns the values the
        plug-in announced, {parameter name: value}, and how many patch:Set it sent."""
        data = sequence(self.urid, [(0, m) for m in messages])
        C.memmove(self.input, data, len(data))
        struct.pack_into("<II", self.output, 0, len(self.output) - 8, self.urid("chunk"))
        self.descriptor.contents.run(self.instance, BLOCK)
        announced, count = {}, 0
        for _, kind, body in read_sequence(self.output.raw):
            if kind != self.urid("object"):
                continue
            otype, properties = read_object(body)
            if otype != self.urid("patch_set"):
                continue
            count += 1
            key = struct.unpack("<I", properties[self.urid("patch_property")][1][:4])[0]
            name = self.urid.uri(key).decode().rsplit(":", 1)[-1]
            announced[name] = struct.unpack("<f", properties[self.urid("patch_value")][1][:4])[0]
        return announced, count

    def patch_set(self, name, value):
        return patch_object(self.urid, "patch_set", [
            ("patch_property", atom(self.urid, "urid", struct.pack("<I", self.property_urid(name)))),
            ("patch_value", atom(self.urid, "float", struct.pack("<f", value)))])

    def patch_get(self, name=None):
        properties = [] if name is None else [
            ("patch_property", atom(self.urid, "urid", struct.pack("<I", self.property_urid(name))))]
        return patch_object(self.urid, "patch_get", properties)

    def save(self):
        """The plug-in's saved state: {key urid: (bytes, type, flags)}."""
        saved = {}

        def store(handle, key, value, size, kind, flags):
            saved[key] = (C.string_at(value, size), kind, flags)
            return 0

        status = self.state.save(self.instance, StoreFunction(store), None, 0, self.features)
        return saved if status == 0 else None

    def restore(self, saved):
        kept = []

        def retrieve(handle, key, size, kind, flags):
            if key not in saved:
                return None
            value, value_kind, value_flags = saved[key]
            buffer = C.create_string_buffer(value, len(value))
            kept.append(buffer)
            size[0], kind[0], flags[0] = len(value), value_kind, value_flags
            return C.cast(buffer, C.c_void_p).value

        return self.state.restore(self.instance, RetrieveFunction(retrieve), None, 0, self.features)

    def close(self):
        self.descriptor.contents.deactivate(self.instance)
        self.descriptor.contents.cleanup(self.instance)


def close_to(announced, wanted):
    return set(announced) == set(wanted) and all(abs(announced[k] - v) < 1e-4 for k, v in wanted.items())


def main():
    plugin = Plugin()
    try:
        first, _ = plugin.run()
        check(close_to(first, DEFAULTS), "the first block announces every value, the defaults: %s" % first)
        _, count = plugin.run()
        check(count == 0, "a quiet block announces nothing (%d patch:Set)" % count)

        echoed, _ = plugin.run(plugin.patch_set("drive", 35.0), plugin.patch_set("output", -3.0))
        check(echoed == {}, "values the host sets are not echoed back: %s" % echoed)

        # Every answer lists the current values, as a table of requests.
        current = {"drive": 35.0, "input": 0.0, "output": -3.0}
        for request, wanted in ((plugin.patch_get(), current),
                                (plugin.patch_get("input"), {"input": 0.0}),
                                (plugin.patch_get("drive"), {"drive": 35.0})):
            answer, _ = plugin.run(request)
            check(close_to(answer, wanted), "patch:Get for %s is answered with %s: %s"
                  % (", ".join(wanted) if len(wanted) == 1 else "every property", wanted, answer))

        check(plugin.state is not None, "the plug-in has the state interface")
        if plugin.state is None:
            return check.result()
        saved = plugin.save()
        check(bool(saved), "the plug-in saves its state")
        # The same state again: nothing changes, and still every value goes out.
        status = plugin.restore(saved)
        unchanged, _ = plugin.run()
        check(status == 0 and close_to(unchanged, current),
              "restoring a state that changes nothing announces every value with the next block: %s" % unchanged)
        plugin.run(plugin.patch_set("input", 7.0))
        plugin.restore(saved)
        restored, _ = plugin.run()
        check(close_to(restored, current), "restoring a state brings back and announces its values: %s" % restored)
        _, count = plugin.run()
        check(count == 0, "and the block after that announces nothing (%d patch:Set)" % count)
    finally:
        plugin.close()
    return check.result()


if __name__ == "__main__":
    sys.exit(main())

"""The LV2 C interface as our own bare hosts need it, through ctypes: the
structures of lv2.h, urid:map, options and the state interface, the plug-in's
library and descriptor, and the atom sequences a host writes to a plug-in's
control port and reads back from its notify port."""

import ctypes as C
import os
import re
import struct
import subprocess

LV2 = {
    "map": b"http://lv2plug.in/ns/ext/urid#map",
    "options": b"http://lv2plug.in/ns/ext/options#options",
    "bounded": b"http://lv2plug.in/ns/ext/buf-size#boundedBlockLength",
    "parent": b"http://lv2plug.in/ns/extensions/ui#parent",
    "instance": b"http://lv2plug.in/ns/ext/instance-access",
    "idle": b"http://lv2plug.in/ns/extensions/ui#idleInterface",
    "resize": b"http://lv2plug.in/ns/extensions/ui#resize",
    "scale": b"http://lv2plug.in/ns/extensions/ui#scaleFactor",
    "rate": b"http://lv2plug.in/ns/ext/parameters#sampleRate",
    "max_block": b"http://lv2plug.in/ns/ext/buf-size#maxBlockLength",
    "min_block": b"http://lv2plug.in/ns/ext/buf-size#minBlockLength",
    "nominal_block": b"http://lv2plug.in/ns/ext/buf-size#nominalBlockLength",
    "state": b"http://lv2plug.in/ns/ext/state#interface",
    "float": b"http://lv2plug.in/ns/ext/atom#Float",
    "int": b"http://lv2plug.in/ns/ext/atom#Int",
    "urid": b"http://lv2plug.in/ns/ext/atom#URID",
    "object": b"http://lv2plug.in/ns/ext/atom#Object",
    "sequence": b"http://lv2plug.in/ns/ext/atom#Sequence",
    "chunk": b"http://lv2plug.in/ns/ext/atom#Chunk",
    "patch_get": b"http://lv2plug.in/ns/ext/patch#Get",
    "patch_set": b"http://lv2plug.in/ns/ext/patch#Set",
    "patch_property": b"http://lv2plug.in/ns/ext/patch#property",
    "patch_value": b"http://lv2plug.in/ns/ext/patch#value",
}


class Feature(C.Structure):
    _fields_ = [("URI", C.c_char_p), ("data", C.c_void_p)]


class Option(C.Structure):
    _fields_ = [("context", C.c_int), ("subject", C.c_uint32), ("key", C.c_uint32),
                ("size", C.c_uint32), ("type", C.c_uint32), ("value", C.c_void_p)]


MapFunction = C.CFUNCTYPE(C.c_uint32, C.c_void_p, C.c_char_p)
FeatureList = C.POINTER(C.POINTER(Feature))


class UridMapStruct(C.Structure):
    _fields_ = [("handle", C.c_void_p), ("map", MapFunction)]


class Descriptor(C.Structure):
    _fields_ = [("URI", C.c_char_p),
                ("instantiate", C.CFUNCTYPE(C.c_void_p, C.c_void_p, C.c_double, C.c_char_p, FeatureList)),
                ("connect_port", C.CFUNCTYPE(None, C.c_void_p, C.c_uint32, C.c_void_p)),
                ("activate", C.CFUNCTYPE(None, C.c_void_p)),
                ("run", C.CFUNCTYPE(None, C.c_void_p, C.c_uint32)),
                ("deactivate", C.CFUNCTYPE(None, C.c_void_p)),
                ("cleanup", C.CFUNCTYPE(None, C.c_void_p)),
                ("extension_data", C.CFUNCTYPE(C.c_void_p, C.c_char_p))]


StoreFunction = C.CFUNCTYPE(C.c_int, C.c_void_p, C.c_uint32, C.c_void_p, C.c_size_t, C.c_uint32, C.c_uint32)
RetrieveFunction = C.CFUNCTYPE(C.c_void_p, C.c_void_p, C.c_uint32, C.POINTER(C.c_size_t),
                               C.POINTER(C.c_uint32), C.POINTER(C.c_uint32))


class StateInterface(C.Structure):
    _fields_ = [("save", C.CFUNCTYPE(C.c_int, C.c_void_p, StoreFunction, C.c_void_p, C.c_uint32, FeatureList)),
                ("restore", C.CFUNCTYPE(C.c_int, C.c_void_p, RetrieveFunction, C.c_void_p, C.c_uint32,
                                        FeatureList))]


def feature_list(features):
    items = [C.pointer(Feature(uri, data)) for uri, data in features] + [None]
    return (C.POINTER(Feature) * len(items))(*items)


class UridMap:
    """urid:map as a host gives it: every URI gets the next number."""

    def __init__(self):
        self.urids = {}
        self.function = MapFunction(lambda handle, text: self.urids.setdefault(text, len(self.urids) + 1))
        self.struct = UridMapStruct(None, self.function)

    def __call__(self, uri):
        return self.function(None, LV2.get(uri, uri) if isinstance(uri, str) else uri)

    def feature(self):
        return LV2["map"], C.cast(C.pointer(self.struct), C.c_void_p)

    def uri(self, urid):
        return next((text for text, number in self.urids.items() if number == urid), None)


def load_descriptor(bundle, uri):
    """The plug-in's library (kept alive with it) and its descriptor for the URI."""
    binary = next(os.path.join(bundle, f) for f in os.listdir(bundle) if f.endswith(".so"))
    library = C.CDLL(binary)
    library.lv2_descriptor.restype = C.POINTER(Descriptor)
    descriptor = next(library.lv2_descriptor(i) for i in range(16) if library.lv2_descriptor(i).contents.URI == uri)
    return library, descriptor


def port_indices(bundle, uri, lv2info="lv2info"):
    """{port symbol: index} as lilv's lv2info reads them from the bundle."""
    env = dict(os.environ, LV2_PATH=os.path.dirname(os.path.abspath(bundle)))
    text = subprocess.run([lv2info, uri.decode()], env=env, capture_output=True, text=True, check=True).stdout
    return {symbol: int(index) for index, symbol in re.findall(r"Port (\d+):.*?Symbol: +(\S+)", text, re.S)}


def pad8(data):
    return data + b"\0" * (-len(data) % 8)


def atom(urids, kind, body):
    return struct.pack("<II", len(body), urids(kind)) + body


def patch_object(urids, otype, properties):
    """An atom:Object of the given type with (key, atom) properties."""
    body = struct.pack("<II", 0, urids(otype))
    for key, value in properties:
        body += pad8(struct.pack("<II", urids(key), 0) + value)
    return atom(urids, "object", body)


def sequence(urids, events):
    """An atom:Sequence of (frame, atom) events, as a control port's buffer."""
    body = struct.pack("<II", 0, 0)
    for frame, event in events:
        body += pad8(struct.pack("<q", frame) + event)
    return atom(urids, "sequence", body)


def read_sequence(buffer):
    """[(frame, type urid, atom body)] from a sequence a plug-in wrote."""
    size, _ = struct.unpack_from("<II", buffer, 0)
    events, offset, end = [], 16, 8 + size
    while offset + 16 <= end:
        frame, event_size, event_type = struct.unpack_from("<qII", buffer, offset)
        events.append((frame, event_type, bytes(buffer[offset + 16:offset + 16 + event_size])))
        offset += 16 + event_size + (-event_size % 8)
    return events


def read_object(body):
    """(otype urid, {key urid: (type urid, value body)}) of an atom:Object's body."""
    _, otype = struct.unpack_from("<II", body, 0)
    properties, offset = {}, 8
    while offset + 16 <= len(body):
        key, _, size, kind = struct.unpack_from("<IIII", body, offset)
        properties[key] = (kind, body[offset + 16:offset + 16 + size])
        offset += 16 + size + (-size % 8)
    return otype, properties

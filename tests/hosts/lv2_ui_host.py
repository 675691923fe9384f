#!/usr/bin/python3
"""A bare LV2 UI host, as small as one can be, for the scale a host asks for:
loads the plug-in and its X11 UI from a bundle with ctypes, gives the UI a window
of ours as its parent and ui:scaleFactor in its options, follows the sizes the UI
asks for through ui:resize and calls its idle interface. jalv 1.6.6 passes no
scale factor, so the UI test uses this to open the UI at a scale of 2.

usage: lv2_ui_host.py BUNDLE URI SCALE
Prints "resize W H" for every size the UI asks for, "ready" once it has been idle
for a while; on "quit" from standard input it closes the UI and the plug-in and
prints "closed".
"""

import ctypes as C
import os
import select
import sys
import time

from lv2_ctypes import LV2, FeatureList, Option, UridMap, feature_list, load_descriptor

ResizeFunction = C.CFUNCTYPE(C.c_int, C.c_void_p, C.c_int, C.c_int)
WriteFunction = C.CFUNCTYPE(None, C.c_void_p, C.c_uint32, C.c_uint32, C.c_uint32, C.c_void_p)
IdleFunction = C.CFUNCTYPE(C.c_int, C.c_void_p)


class Resize(C.Structure):
    _fields_ = [("handle", C.c_void_p), ("ui_resize", ResizeFunction)]


class IdleInterface(C.Structure):
    _fields_ = [("idle", IdleFunction)]


class UiDescriptor(C.Structure):
    _fields_ = [("URI", C.c_char_p),
                ("instantiate", C.CFUNCTYPE(C.c_void_p, C.c_void_p, C.c_char_p, C.c_char_p, WriteFunction,
                                            C.c_void_p, C.POINTER(C.c_void_p), FeatureList)),
                ("cleanup", C.CFUNCTYPE(None, C.c_void_p)), ("port_event", C.c_void_p),
                ("extension_data", C.CFUNCTYPE(C.c_void_p, C.c_char_p))]


def main():
    bundle, uri, scale = sys.argv[1], sys.argv[2].encode(), float(sys.argv[3])
    bundle_path = (os.path.abspath(bundle) + "/").encode()

    x11 = C.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = C.c_void_p
    x11.XDefaultRootWindow.restype = C.c_ulong
    x11.XDefaultRootWindow.argtypes = [C.c_void_p]
    x11.XCreateSimpleWindow.restype = C.c_ulong
    x11.XCreateSimpleWindow.argtypes = [C.c_void_p, C.c_ulong, C.c_int, C.c_int, C.c_uint, C.c_uint, C.c_uint,
                                        C.c_ulong, C.c_ulong]
    for name in ("XMapWindow", "XStoreName", "XResizeWindow", "XFlush", "XPending", "XNextEvent", "XDestroyWindow",
                 "XCloseDisplay"):
        getattr(x11, name).restype = C.c_int
    x11.XMapWindow.argtypes = [C.c_void_p, C.c_ulong]
    x11.XStoreName.argtypes = [C.c_void_p, C.c_ulong, C.c_char_p]
    x11.XResizeWindow.argtypes = [C.c_void_p, C.c_ulong, C.c_uint, C.c_uint]
    x11.XFlush.argtypes = x11.XPending.argtypes = x11.XCloseDisplay.argtypes = [C.c_void_p]
    x11.XNextEvent.argtypes = [C.c_void_p, C.c_void_p]
    x11.XDestroyWindow.argtypes = [C.c_void_p, C.c_ulong]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the X display")
    parent = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0xffffff)
    x11.XStoreName(display, parent, b"LV2 UI host")
    x11.XMapWindow(display, parent)
    x11.XFlush(display)

    urid = UridMap()

    # Numbers the options point at must live as long as the plug-in and its UI.
    numbers = {"rate": C.c_float(48000.0), "scale": C.c_float(scale), "block": C.c_int32(1024), "min": C.c_int32(1)}

    def option(key, value, kind):
        return Option(0, 0, urid(key), C.sizeof(value), urid(kind), C.cast(C.pointer(value), C.c_void_p))

    def options(*entries):
        return (Option * (len(entries) + 1))(*entries, Option(0, 0, 0, 0, 0, None))

    dsp_options = options(option("rate", numbers["rate"], "float"), option("max_block", numbers["block"], "int"),
                          option("min_block", numbers["min"], "int"), option("nominal_block", numbers["block"], "int"))
    ui_options = options(option("scale", numbers["scale"], "float"), option("rate", numbers["rate"], "float"))

    library, dsp = load_descriptor(bundle, uri)
    library.lv2ui_descriptor.restype = C.POINTER(UiDescriptor)
    ui = library.lv2ui_descriptor(0)

    dsp_features = feature_list([urid.feature(),
                                 (LV2["options"], C.cast(dsp_options, C.c_void_p)), (LV2["bounded"], None)])
    instance = dsp.contents.instantiate(dsp, 48000.0, bundle_path, dsp_features)
    if not instance:
        sys.exit("the plug-in did not instantiate")

    def on_resize(handle, width, height):
        print("resize %d %d" % (width, height), flush=True)
        x11.XResizeWindow(display, parent, width, height)
        x11.XFlush(display)
        return 0

    resize_function = ResizeFunction(on_resize)
    resize = Resize(None, resize_function)
    write_function = WriteFunction(lambda controller, port, size, protocol, buffer: None)
    ui_features = feature_list([urid.feature(),
                                (LV2["parent"], C.c_void_p(parent)), (LV2["instance"], C.c_void_p(instance)),
                                (LV2["options"], C.cast(ui_options, C.c_void_p)), (LV2["idle"], None),
                                (LV2["resize"], C.cast(C.pointer(resize), C.c_void_p))])
    widget = C.c_void_p()
    handle = ui.contents.instantiate(ui, uri, bundle_path, write_function, None, C.byref(widget), ui_features)
    if not handle:
        sys.exit("the UI did not instantiate")
    idle = C.cast(ui.contents.extension_data(LV2["idle"]), C.POINTER(IdleInterface))

    event = C.create_string_buffer(256)
    started = time.time()
    ready = False
    while True:
        idle.contents.idle(handle)
        while x11.XPending(display):
            x11.XNextEvent(display, event)
        if not ready and time.time() - started > 2.0:
            print("ready", flush=True)
            ready = True
        if select.select([sys.stdin], [], [], 0.02)[0] and sys.stdin.readline().strip() == "quit":
            break

    ui.contents.cleanup(handle)
    dsp.contents.cleanup(instance)
    x11.XDestroyWindow(display, parent)
    x11.XCloseDisplay(display)
    print("closed", flush=True)


if __name__ == "__main__":
    main()

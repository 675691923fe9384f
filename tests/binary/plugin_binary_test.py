#!/usr/bin/env python3
"""What a plug-in library shows the host's dynamic linker, read from the built
binaries with readelf (binutils).

  plugin_binary_test.py exports LIBRARY NAME... [-- LIBRARY NAME...]
      each LIBRARY defines in its dynamic symbol table exactly the NAMEs listed
      after it (its entry points): none missing, nothing else
  plugin_binary_test.py bind-now LIBRARY...
      each LIBRARY asks the loader to bind every symbol when it loads (BIND_NOW in
      DT_FLAGS or NOW in DT_FLAGS_1), so nothing is resolved later, on the audio
      thread

Prints what it finds and exits non-zero on any fault.
"""

import re
import subprocess
import sys


def readelf(*args):
    return subprocess.run(["readelf", "--wide", *args], capture_output=True, text=True, check=True).stdout


def defined_dynamic_symbols(library):
    """Name -> symbol type of every symbol the library defines for the dynamic linker."""
    symbols = {}
    for line in readelf("--dyn-syms", library).splitlines():
        # Num: Value Size Type Bind Vis Ndx Name
        fields = line.split()
        if len(fields) < 8 or not fields[0].endswith(":") or not fields[0][:-1].isdigit():
            continue
        kind, binding, section, name = fields[3], fields[4], fields[6], fields[7]
        if section != "UND" and binding != "LOCAL" and name:
            symbols[name.split("@")[0]] = kind
    return symbols


def check_exports(groups):
    faults = 0
    for library, allowed in groups:
        found = defined_dynamic_symbols(library)
        extra = sorted(set(found) - set(allowed))
        missing = sorted(set(allowed) - set(found))
        listed = ": " + ", ".join(sorted(found)) if len(found) <= len(allowed) else ""
        print("%s: %d exported%s" % (library, len(found), listed))
        for name in extra:
            demangled = subprocess.run(["c++filt", name], capture_output=True, text=True).stdout.strip()
            print("  leaks %s (%s)" % (demangled, found[name]))
        for name in missing:
            print("  lacks the entry point %s" % name)
        faults += len(extra) + len(missing)
    return faults


def check_bind_now(libraries):
    faults = 0
    for library in libraries:
        dynamic = readelf("--dynamic", library)
        flags = re.search(r"\(FLAGS\)\s+(.*)", dynamic)
        flags_1 = re.search(r"\(FLAGS_1\)\s+Flags:\s+(.*)", dynamic)
        binds_now = (flags is not None and "BIND_NOW" in flags.group(1).split()) or \
                    (flags_1 is not None and "NOW" in flags_1.group(1).split())
        print("%s: FLAGS %s, FLAGS_1 %s: %s" % (library, flags.group(1) if flags else "none",
                                                 flags_1.group(1) if flags_1 else "none",
                                                 "binds at load" if binds_now else "binds lazily"))
        faults += 0 if binds_now else 1
    return faults


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    if mode == "exports":
        groups, current = [], []
        for arg in args + ["--"]:
            if arg == "--":
                if current:
                    groups.append((current[0], current[1:]))
                current = []
            else:
                current.append(arg)
        faults = check_exports(groups)
    elif mode == "bind-now":
        faults = check_bind_now(args)
    else:
        raise SystemExit(__doc__)

    print("%d fault(s)" % faults)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

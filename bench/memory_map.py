#!/usr/bin/env python3
"""What a process's resident memory is made of, from /proc/PID/smaps: one line per kind,
largest first, in MiB, then the total (VmRSS).

  memory_map.py PID [LABEL]
"""
import re
import sys

KINDS = [
    # (kind, test on the mapping's path)
    ("JACK shared memory", lambda p: p.startswith("/dev/shm/jack")),
    ("other shared memory", lambda p: p.startswith("/dev/shm/") or p.startswith("/memfd:")),
    ("GL driver (Mesa, LLVM)", lambda p: re.search(r"(dri|gallium|LLVM|libGL|libEGL|glapi|mesa)", p)),
    ("fonts", lambda p: re.search(r"\.(ttf|otf|ttc)$", p)),
    ("GLib, GIO, D-Bus", lambda p: re.search(r"lib(glib|gio|gobject|gmodule|dbus)", p)),
    ("the program", lambda p: p.endswith("/gridlume") or p.endswith("/bare_window")),
    ("other libraries", lambda p: ".so" in p),
    ("heap", lambda p: p == "[heap]"),
    ("stacks", lambda p: p.startswith("[stack")),
    ("anonymous (thread stacks, allocator arenas, GL buffers)", lambda p: p == ""),
]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    pid, label = sys.argv[1], (sys.argv[2] if len(sys.argv) > 2 else sys.argv[1])
    totals = {}
    path = ""
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            fields = line.split()
            if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                path = " ".join(fields[5:]) if len(fields) > 5 else ""
            elif fields[0] == "Rss:":
                kind = next((k for k, test in KINDS if test(path)), "other")
                totals[kind] = totals.get(kind, 0) + int(fields[1])
    with open(f"/proc/{pid}/status") as status:
        rss = next(int(l.split()[1]) for l in status if l.startswith("VmRSS:"))
    print(f"{label}: {rss / 1024:.1f} MiB resident")
    for kind, kib in sorted(totals.items(), key=lambda item: -item[1]):
        if kib >= 512:
            print(f"  {kib / 1024:7.1f} MiB  {kind}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Lists the JACK servers registered in JACK 2's shared-memory registry, one per line:
"PID alive NAME" or "PID dead NAME".

JACK 2 keeps at most 8 servers there. A server that ends normally takes its entry out; one that
was killed leaves it, and only a server started later under the same name takes it back. Once
all 8 are taken, no server starts ("Too many servers already active").

  jack_registry.py            every entry of this user
  jack_registry.py --dead     only the entries whose server no longer runs
"""
import os
import struct
import sys

REGISTRY = "/dev/shm/jack-shm-registry"
MAGIC = 0x4A41434B  # "JACK"
MAX_SERVERS = 8
NAME_SIZE = 257  # JACK_SERVER_NAME_SIZE + 1
# magic u32, protocol u16 (+2), type, size, hdr_len, entry_len: then the server array, each a
# pid_t and the name, padded to 4 bytes.
SERVERS_AT = 24
SERVER_LEN = (4 + NAME_SIZE + 3) // 4 * 4


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    # A zombie still answers kill(); JACK takes it for a running server too, but it will never
    # give its entry back.
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def entries():
    try:
        with open(REGISTRY, "rb") as registry:
            data = registry.read(SERVERS_AT + MAX_SERVERS * SERVER_LEN)
    except FileNotFoundError:
        return []
    if len(data) < SERVERS_AT + MAX_SERVERS * SERVER_LEN or struct.unpack_from("<I", data)[0] != MAGIC:
        sys.exit(f"jack_registry: {REGISTRY} is not a JACK 2 registry")
    prefix = f"jack-{os.getuid()}:"
    found = []
    for slot in range(MAX_SERVERS):
        at = SERVERS_AT + slot * SERVER_LEN
        pid = struct.unpack_from("<i", data, at)[0]
        name = data[at + 4:at + 4 + NAME_SIZE].split(b"\0", 1)[0].decode(errors="replace")
        # Names are stored as "jack-UID:NAME:".
        if pid and name.startswith(prefix) and name.endswith(":"):
            found.append((pid, name[len(prefix):-1]))
    return found


def main():
    only_dead = sys.argv[1:] == ["--dead"]
    if sys.argv[1:] and not only_dead:
        sys.exit(__doc__)
    for pid, name in entries():
        state = "alive" if alive(pid) else "dead"
        if not only_dead or state == "dead":
            print(pid, state, name)


if __name__ == "__main__":
    main()

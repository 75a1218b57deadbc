"""The debug server as the test scripts reach it: a free loopback port for a child to listen on, and one request."""
import json
import random
import socket


def free_port():
    """A port nobody listens on now, below the system's range for outgoing connections: a port the system hands out
    for port 0 goes back to that range, where the connections other tests open can take it before the child binds."""
    low = 32768
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range", encoding="ascii") as f:
            low = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        pass
    last = max(11000, low) - 1
    for _ in range(200):
        port = random.randint(10000, last)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port
    raise OSError("no free loopback port")


def ask(port, cmd, timeout=10, **keys):
    """One request on a connection of its own; the reply's JSON, or None while nobody listens."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall((json.dumps({"id": 1, "cmd": cmd, **keys}) + "\n").encode())
            data = b""
            while True:
                b = s.recv(1 << 16)
                if not b:
                    break
                data += b
                # A reply is one line: parsed once it ends, not at every piece of a large one.
                if not data.endswith(b"\n"):
                    continue
                try:
                    return json.loads(data.decode())
                except ValueError:
                    continue
    except OSError:
        return None
    return None

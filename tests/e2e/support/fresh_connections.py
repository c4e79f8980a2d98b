"""Makes read_rows calls on one open file, each on a connection of its own.

Usage: fresh_connections.py PORT TOKEN FILE_ID CALLS
(FILE_ID as JSON, as open_database took it)

Every call goes out from the same local port as the call before it, bound again
with SO_REUSEADDR the moment the earlier, answered connection closed: the server
sees a new connection from a port it has only just seen, as it does when the kernel
hands a closed connection's port to the next one. Only when the port cannot be
taken again (another program took it meanwhile) does the call move to a new one.

Each answer must be 200 with the 50 rows asked for. Prints one line of JSON:
{"calls", "answered", "reused", "failures": [the first few]}.
"""
import errno
import json
import socket
import sys

ROWS = 50
ROWS_IN_FILE = 5000


def connect(port, local_port):
    """A connected socket, from `local_port` when it can be had; and its local port."""
    for wanted in (local_port, 0) if local_port else (0,):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", wanted))
            s.connect(("127.0.0.1", port))
            return s, s.getsockname()[1]
        except OSError as error:
            s.close()
            # Only the client's own side may move it on; a refusal is a failure.
            if wanted == 0 or error.errno not in (errno.EADDRINUSE, errno.EADDRNOTAVAIL):
                raise
    raise AssertionError("unreachable")


def call(port, token, local_port, body):
    """One request on a new connection, read to its end; (status, body, local port)."""
    s, used = connect(port, local_port)
    with s:
        data = body.encode()
        s.sendall(
            (
                f"POST /ipc/read_rows HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                f"X-Quillet-Token: {token}\r\nContent-Type: application/json\r\n"
                f"Content-Length: {len(data)}\r\n\r\n"
            ).encode()
            + data
        )
        raw = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            raw += chunk
    head, _, rest = raw.partition(b"\r\n\r\n")
    status = int(head[9:12]) if len(head) >= 12 else 0
    return status, rest.decode(errors="replace"), used


def main():
    port, token, calls = int(sys.argv[1]), sys.argv[2], int(sys.argv[4])
    file_id = json.loads(sys.argv[3])
    answered = reused = 0
    failures = []
    local_port = 0
    for i in range(calls):
        offset = i * 13 % (ROWS_IN_FILE - ROWS)
        body = json.dumps({"id": file_id, "object": "items", "offset": offset, "limit": ROWS})
        try:
            status, text, used = call(port, token, local_port, body)
        except OSError as error:
            failures.append(f"call {i}: {error}")
            continue
        if used == local_port:
            reused += 1
        local_port = used
        try:
            rows = json.loads(text)["rows"] if status == 200 else None
        except (ValueError, KeyError):
            rows = None
        if rows is not None and len(rows) == ROWS and rows[0][0]["value"] == offset + 1:
            answered += 1
        else:
            failures.append(f"call {i}: {status} {text[:80]}")
    print(json.dumps({"calls": calls, "answered": answered, "reused": reused, "failures": failures[:5]}))


if __name__ == "__main__":
    main()

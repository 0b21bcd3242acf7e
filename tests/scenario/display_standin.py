#!/usr/bin/env python3
"""An X display that stands in front of a real one: display_standin.py MODE
DISPLAY listens on a free display of its own (the abstract socket, as the
tests' Xvfb does), writes its name (":N") and a newline on standard output,
and passes its first client's connection through to DISPLAY untouched. Every
later client meets MODE:

  silent  the connection is taken and never answered
  stall   the display's opening is passed through, then nothing more:
          requests are read and never answered ("stalled" on standard
          output when the first goes unanswered)
  drop    passed through until SIGUSR1, then the connection is closed
  slow    passed through, each piece of the server's answers a second late

It runs until it is ended."""
import signal
import socket
import sys
import threading
import time

MODE, REAL = sys.argv[1], sys.argv[2]
clients = []
OPENING = {20, 55, 98}  # GetProperty (the resources), CreateGC (the default ones), QueryExtension
FIRST_EXTENSION = 128


def connect(display):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect("\0/tmp/.X11-unix/X" + display.lstrip(":").split(".")[0])
    return s


def pump(src, dst, delay=0):
    """Copies src to dst until either ends."""
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            if delay:
                time.sleep(delay)
            dst.sendall(data)
    except OSError:
        pass
    for s in (src, dst):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def stall(client, server):
    """Passes the display's opening (what the client asks before its first
    core request other than those that opening a display makes, and what
    the server answers), then reads the client's requests and answers
    none."""
    threading.Thread(target=pump, args=(server, client), daemon=True).start()
    setup = client.recv(65536)  # the setup request, whole in one piece
    server.sendall(setup)
    have = b""
    while True:
        data = client.recv(65536)
        if not data:
            return
        have += data
        at = 0
        while len(have) - at >= 4:
            size = 4 * int.from_bytes(have[at + 2:at + 4], "little")
            if size == 0:  # a big request: its length follows
                if len(have) - at < 8:
                    break
                size = 4 * int.from_bytes(have[at + 4:at + 8], "little")
            if len(have) - at < size:
                break
            if have[at] < FIRST_EXTENSION and have[at] not in OPENING:
                server.sendall(have[:at])
                print("stalled", flush=True)
                while client.recv(65536):
                    pass
                return
            at += size
        server.sendall(have[:at])
        have = have[at:]


def serve(client, first):
    if MODE == "silent" and not first:
        clients.append(client)  # held open, never read
        return
    server = connect(REAL)
    if MODE == "stall" and not first:
        stall(client, server)
        return
    delay = 1 if MODE == "slow" and not first else 0
    threading.Thread(target=pump, args=(client, server), daemon=True).start()
    if MODE == "drop" and not first:
        clients.append(client)
    pump(server, client, delay)


def on_usr1(*_):
    for c in clients:
        try:
            c.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def main():
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    for n in range(200, 400):
        try:
            listener.bind("\0/tmp/.X11-unix/X%d" % n)
            break
        except OSError:
            continue
    else:
        sys.exit("no free display")
    listener.listen(8)
    signal.signal(signal.SIGUSR1, on_usr1)
    print(":%d" % n, flush=True)
    first = True
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, first), daemon=True).start()
        first = False


main()

#!/usr/bin/python3
"""A transfer peer written against the stream format alone, with the `websockets` library.

Connects to URL, sends the given items, reads the items the other side sends, and prints one JSON
line per received item: {"type": "text", "text": ...} or {"type": "file", "name": ..., "size": ...,
"sha256": ...}. Stops after --expect items and closes the connection.

Outgoing bytes are cut into messages at awkward places (1, 3 and 7 bytes, then larger pieces),
so the reader on the other side sees prefixes, headers and bodies split across messages.

With --stall-after BYTES it sends only the first BYTES of its stream, prints {"type": "stalled"} and
then waits, sending nothing more, until it is killed: a peer that dies in the middle of an item.

usage: ws_peer.py URL --expect N [--stall-after BYTES] [--send text:TEXT | --send file:PATH]...
"""
import argparse
import asyncio
import hashlib
import json
import os
import struct
import sys

import websockets

CUTS = [1, 3, 7, 65536, 100003, 5, 262144]
BLOCK = 1 << 20


class Cutter:
    """Turns a byte stream into messages of cycling sizes."""

    def __init__(self, ws, stall_after=None):
        self.ws = ws
        self.pending = bytearray()
        self.turn = 0
        self.stall_after = stall_after
        self.fed = 0

    async def feed(self, data):
        if self.stall_after is not None and self.fed + len(data) >= self.stall_after:
            self.pending += data[: self.stall_after - self.fed]
            await self.flush()
            print(json.dumps({"type": "stalled"}), flush=True)
            await asyncio.Event().wait()
        self.fed += len(data)
        self.pending += data
        while len(self.pending) >= CUTS[self.turn % len(CUTS)]:
            size = CUTS[self.turn % len(CUTS)]
            self.turn += 1
            await self.ws.send(bytes(self.pending[:size]))
            del self.pending[:size]

    async def flush(self):
        if self.pending:
            await self.ws.send(bytes(self.pending))
            self.pending.clear()


def framed(header):
    raw = json.dumps(header, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    return struct.pack(">I", len(raw)) + raw


async def send_items(ws, items, stall_after=None):
    cutter = Cutter(ws, stall_after)
    for item in items:
        kind, _, value = item.partition(":")
        if kind == "text":
            await cutter.feed(framed({"type": "text", "text": value}))
        elif kind == "file":
            size = os.path.getsize(value)
            await cutter.feed(framed({"type": "file", "name": os.path.basename(value), "size": size}))
            with open(value, "rb") as f:
                while block := f.read(BLOCK):
                    await cutter.feed(block)
        else:
            raise ValueError("unknown item " + item)
    await cutter.flush()


async def receive_items(ws, expect):
    buffer = bytearray()
    received = 0
    header = None
    remaining = 0
    digest = None
    while received < expect:
        message = await ws.recv()
        if isinstance(message, str):
            continue
        buffer += message
        while True:
            if header is None:
                if len(buffer) < 4:
                    break
                (length,) = struct.unpack(">I", buffer[:4])
                if len(buffer) < 4 + length:
                    break
                header = json.loads(bytes(buffer[4 : 4 + length]).decode("utf-8", errors="strict"))
                del buffer[: 4 + length]
                if header["type"] == "text":
                    print(json.dumps({"type": "text", "text": header["text"]}, ensure_ascii=False), flush=True)
                    received += 1
                    header = None
                    continue
                remaining = header["size"]
                digest = hashlib.sha256()
            take = min(remaining, len(buffer))
            digest.update(buffer[:take])
            del buffer[:take]
            remaining -= take
            if remaining > 0:
                break
            print(json.dumps({"type": "file", "name": header["name"], "size": header["size"], "sha256": digest.hexdigest()},
                             ensure_ascii=False), flush=True)
            received += 1
            header = None


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("url")
    parser.add_argument("--expect", type=int, required=True)
    parser.add_argument("--send", action="append", default=[])
    parser.add_argument("--stall-after", type=int, default=None)
    args = parser.parse_args()
    async with websockets.connect(args.url, max_size=None, compression=None) as ws:
        receiving = asyncio.ensure_future(receive_items(ws, args.expect))
        await send_items(ws, args.send, args.stall_after)
        await asyncio.wait_for(receiving, timeout=240)
    print(json.dumps({"type": "done"}), flush=True)


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except Exception as error:  # reported to the test, which fails on a non-zero exit
        print("ws_peer: %s: %s" % (type(error).__name__, error), file=sys.stderr)
        sys.exit(2)

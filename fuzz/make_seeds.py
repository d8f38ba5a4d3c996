#!/usr/bin/python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/ (run it after changing a seed).

A stream seed is the byte stream followed by the 8 bytes from which the target draws where to cut
it into messages; a beacon seed is one datagram's payload; a WebSocket frames seed is the bytes a
peer sends, then the 8 bytes that seed where they are split into reads, then one byte whose lowest
bit picks the reader's role (1: the reader is the server, so the frames are masked).
"""
import json
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def framed(header):
    raw = header if isinstance(header, bytes) else json.dumps(header, ensure_ascii=False, separators=(",", ":")).encode()
    return struct.pack(">I", len(raw)) + raw


def text(t):
    return framed({"type": "text", "text": t})


def file(name, body, size=None):
    return framed({"type": "file", "name": name, "size": len(body) if size is None else size}) + body


STREAMS = {
    "text": text("hi"),
    "texts_non_ascii": text("Привет, 世界 😀") + text("ПК"),
    "file_then_text": file("a.txt", b"hello") + text("after"),
    "empty_file": file("empty", b"") + text("next"),
    "same_name_twice": file("same.txt", b"one") + file("same.txt", b"two"),
    "name_with_dirs": file("../x.txt", b"x") + file("a\\b.txt", b"b") + file("/etc/passwd", b"p"),
    "name_dots": file("..", b"d") + file("", b"e") + file("dir/.", b"f"),
    "name_controls": file("a\nb\u202e.txt", b"c"),
    "cut_mid_body": file("cut.bin", b"12345", size=10),
    "keys_reordered": framed(b'{"size":3,"name":"r.txt","type":"file"}') + b"abc" + framed(b' { "text" : "ws" , "type" : "text" } '),
    "size_max": framed(b'{"type":"file","name":"huge","size":9223372036854775807}') + b"x",
    "size_2_63": framed(b'{"type":"file","name":"huge","size":9223372036854775808}'),
    "size_minus_zero": framed(b'{"type":"file","name":"z","size":-0}') + text("t"),
    "size_float": framed(b'{"type":"file","name":"f","size":1.0}'),
    "header_length_ffffffff": text("first") + b"\xff\xff\xff\xff",
    "header_length_0": framed(b""),
    "header_not_utf8": framed(b'{"type":"text","text":"\xff"}'),
    "header_surrogate_escape": framed(b'{"type":"text","text":"\\ud800"}'),
    "header_nested": framed(b'{"type":"text","text":"t","x":' + b"[" * 20 + b"]" * 20 + b"}"),
    "unknown_type": framed({"type": "ping"}) + text("after"),
    "text_not_string": framed({"type": "text", "text": None}),
}

BEACONS = {
    "good": '{"room":"комната","port":51234,"name":"Рабочий ПК","type":"ПК"}',
    "reordered_extra": '{"type":"Телефон","name":"phone","port":80.9,"room":"good","extra":[1,{"a":null}]}',
    "three_keys": '{"room":"r","port":1,"name":"n"}',
    "port_huge": '{"room":"r","port":1e300,"name":"n","type":"t"}',
    "port_2_64": '{"room":"r","port":18446744073709551615,"name":"n","type":"t"}',
    "port_negative": '{"room":"r","port":-9223372036854775808,"name":"n","type":"t"}',
    "port_nan": '{"room":"r","port":NaN,"name":"n","type":"t"}',
    "nested": '{"room":{"a":[1,2]},"port":1,"name":"n","type":"t"}',
    "escapes": '{"room":"\\u0000\\ud83d\\ude00","port":0,"name":"\\"","type":"\\/"}',
    "array": "[1,2,3]",
    "duplicate_keys": '{"room":"a","room":"b","port":1,"name":"n","type":"t"}',
}


MASK = b"\x37\xfa\x21\x3d"


def ws_frame(opcode, payload=b"", fin=True, masked=True, rsv=0, length=None):
    """One RFC 6455 frame; `length` overrides the announced payload length."""
    n = len(payload) if length is None else length
    head = bytes([(0x80 if fin else 0) | rsv | opcode])
    bit = 0x80 if masked else 0
    if n <= 125:
        head += bytes([bit | n])
    elif n <= 0xFFFF:
        head += bytes([bit | 126]) + struct.pack(">H", n)
    else:
        head += bytes([bit | 127]) + struct.pack(">Q", n)
    if not masked:
        return head + payload
    return head + MASK + bytes(b ^ MASK[i % 4] for i, b in enumerate(payload))


def ws_close(code, reason=b"", masked=True):
    return ws_frame(0x8, struct.pack(">H", code) + reason, masked=masked)


# name: (frames, the reader is the server)
FRAMES = {
    "binary_small": (ws_frame(0x2, b"hello"), True),
    "binary_16bit": (ws_frame(0x2, bytes(range(256)) + b"x" * 44), True),
    "binary_64bit_cut": (ws_frame(0x2, b"only a little", length=70000), True),
    "binary_fragmented_with_ping": (ws_frame(0x2, b"ab", fin=False) + ws_frame(0x9, b"p") + ws_frame(0x0, b"cd"), True),
    "text_utf8_split": (ws_frame(0x1, "é😀".encode()[:3], fin=False) + ws_frame(0x0, "é😀".encode()[3:]), True),
    "text_not_utf8": (ws_frame(0x1, b"\xc0\xaf"), True),
    "close_with_reason": (ws_frame(0x2, b"x") + ws_close(1000, "bye".encode()), True),
    "close_bad_code": (ws_close(1005), True),
    "rsv_set": (ws_frame(0x2, b"x", rsv=0x40), True),
    "unknown_opcode": (ws_frame(0xB, b"x"), True),
    "unmasked_to_server": (ws_frame(0x2, b"x", masked=False), True),
    "server_frames": (ws_frame(0x2, b"from server", masked=False) + ws_frame(0x9, b"", masked=False), False),
    "masked_to_client": (ws_frame(0x2, b"x"), False),
    "length_top_bit": (b"\x82\x7f\x80" + b"\x00" * 7, False),
    "long_ping": (ws_frame(0x9, b"p" * 126, masked=False), False),
}


def write(directory, name, data):
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def main():
    for i, (name, stream) in enumerate(sorted(STREAMS.items())):
        # Different cut seeds, so the seeds start from different ways of splitting.
        write(os.path.join(HERE, "corpus", "stream_parser"), name, stream + struct.pack("<Q", 0x9E3779B97F4A7C15 * (i + 1) % 2**64))
    for name, beacon in sorted(BEACONS.items()):
        write(os.path.join(HERE, "corpus", "beacon"), name, beacon.encode())
    write(os.path.join(HERE, "corpus", "beacon"), "not_utf8", b'{"room":"\xff\xfe","port":1,"name":"n","type":"t"}')
    for i, (name, (frames, server_reads)) in enumerate(sorted(FRAMES.items())):
        cuts = struct.pack("<Q", 0x9E3779B97F4A7C15 * (i + 1) % 2**64)
        write(os.path.join(HERE, "corpus", "websocket_frames"), name, frames + cuts + bytes([1 if server_reads else 0]))


if __name__ == "__main__":
    main()

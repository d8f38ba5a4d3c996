#!/usr/bin/python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/ (run it after changing a seed).

A stream seed is the byte stream followed by the 8 bytes from which the target draws where to cut
it into messages; a beacon seed is one datagram's payload.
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


if __name__ == "__main__":
    main()

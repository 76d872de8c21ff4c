#!/usr/bin/env python3
"""Float WAV files for the LV2 tests, without the tools under test.

  wavdata.py make OUT [SECONDS] [RATE]   writes a stereo 32-bit float input: a chord that
                                         swells, a silence (the gate closes), a burst, a
                                         different signal on each side
  wavdata.py compare A B                 the sample data of two float WAVs, exactly: prints
                                         the frame count, or where they first differ; exit 1
  wavdata.py delayed OUT IN LAG FROM     OUT is IN delayed by LAG frames, exactly, from frame
                                         FROM on; exit 1 where it is not
"""
import math
import struct
import sys
from array import array


def write(path, rate, frames):
    data = array("f")
    for l, r in frames:
        data.append(l)
        data.append(r)
    if sys.byteorder != "little":
        data.byteswap()
    body = data.tobytes()
    fmt = struct.pack("<HHIIHH", 3, 2, rate, rate * 8, 8, 32)
    fact = struct.pack("<I", len(data) // 2)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(fact) + 8 + len(body)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"fact" + struct.pack("<I", len(fact)) + fact)
        f.write(b"data" + struct.pack("<I", len(body)) + body)


def read(path):
    """(channels, samples as a float array) of a 32-bit float WAV; anything else refused."""
    raw = open(path, "rb").read()
    if raw[:4] != b"RIFF" or raw[8:12] != b"WAVE":
        sys.exit(f"{path}: not a WAV file")
    pos, channels, data = 12, None, None
    while pos + 8 <= len(raw):
        tag, size = raw[pos:pos + 4], struct.unpack("<I", raw[pos + 4:pos + 8])[0]
        body = raw[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            tagcode, channels = struct.unpack("<HH", body[:4])
            bits = struct.unpack("<H", body[14:16])[0]
            if tagcode == 0xFFFE and len(body) >= 26:
                tagcode = struct.unpack("<H", body[24:26])[0]
            if tagcode != 3 or bits != 32:
                sys.exit(f"{path}: not 32-bit float samples")
        elif tag == b"data":
            data = array("f")
            data.frombytes(body[:len(body) // 4 * 4])
            if sys.byteorder != "little":
                data.byteswap()
        pos += 8 + size + (size & 1)
    if channels is None or data is None:
        sys.exit(f"{path}: no fmt or data chunk")
    return channels, data


def make(path, seconds=3.0, rate=44100):
    n = int(seconds * rate)
    frames = []
    for i in range(n):
        t = i / rate
        if t < 0.4 * seconds:
            env = min(1.0, t / 0.2)
            l = 0.3 * env * (math.sin(2 * math.pi * 220 * t) + 0.5 * math.sin(2 * math.pi * 277.2 * t))
            r = 0.3 * env * (math.sin(2 * math.pi * 330 * t) + 0.4 * math.sin(2 * math.pi * 415.3 * t))
        elif t < 0.7 * seconds:
            l = r = 0.0
        else:
            l = 0.5 * math.sin(2 * math.pi * 440 * t) * math.exp(-3 * (t - 0.7 * seconds))
            r = -0.8 * l
        frames.append((l, r))
    write(path, rate, frames)


def compare(a, b):
    ca, da = read(a)
    cb, db = read(b)
    if ca != cb or len(da) != len(db):
        print(f"differ in shape: {ca} x {len(da) // ca} and {cb} x {len(db) // cb}")
        return 1
    for i, (x, y) in enumerate(zip(da, db)):
        if x != y:  # bit for bit (a NaN differs from everything, as it should here)
            print(f"differ first at frame {i // ca} channel {i % ca}: {x!r} and {y!r}")
            return 1
    print(f"equal: {len(da) // ca} frames x {ca} channels")
    return 0


def delayed(out, inp, lag, start):
    co, do = read(out)
    ci, di = read(inp)
    if co != ci or len(do) != len(di):
        print("differ in shape")
        return 1
    for k in range(max(start, lag) * co, len(do)):
        if do[k] != di[k - lag * co]:
            print(f"not the input delayed by {lag} at frame {k // co} channel {k % co}: "
                  f"{do[k]!r}, the input {di[k - lag * co]!r}")
            return 1
    print(f"the input delayed by {lag} from frame {start} to {len(do) // co}")
    return 0


if __name__ == "__main__":
    cmd = sys.argv[1:2]
    if cmd == ["make"]:
        make(sys.argv[2], *(float(a) for a in sys.argv[3:4]), *(int(a) for a in sys.argv[4:5]))
    elif cmd == ["compare"]:
        sys.exit(compare(sys.argv[2], sys.argv[3]))
    elif cmd == ["delayed"]:
        sys.exit(delayed(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])))
    else:
        sys.exit(__doc__)

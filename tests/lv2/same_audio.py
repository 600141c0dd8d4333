#!/usr/bin/env python3
"""Compares the sample data of two WAV files (headers aside): same channel
count, same length, every sample equal. Reads 16/24/32-bit integer and 32/64-bit
float data. Exit 0 when equal, 1 with the first and largest difference when not.

usage: same_audio.py A.wav B.wav
"""
import struct
import sys


def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"{path}: not a WAV file")
    pos, fmt = 12, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = pos + 8
        if chunk == b"fmt ":
            tag, channels, rate = struct.unpack_from("<HHI", data, body)
            bits = struct.unpack_from("<H", data, body + 14)[0]
            if tag == 0xFFFE:
                tag = struct.unpack_from("<H", data, body + 24)[0]
            fmt = (tag, channels, rate, bits)
        elif chunk == b"data":
            if fmt is None:
                sys.exit(f"{path}: data before format")
            tag, channels, rate, bits = fmt
            raw = data[body:body + size]
            width = bits // 8
            count = len(raw) // width
            if tag == 3 and bits in (32, 64):
                samples = struct.unpack(f"<{count}{'f' if bits == 32 else 'd'}", raw[:count * width])
            elif tag == 1 and bits in (16, 32):
                scale = float(1 << (bits - 1))
                ints = struct.unpack(f"<{count}{'h' if bits == 16 else 'i'}", raw[:count * width])
                samples = [v / scale for v in ints]
            elif tag == 1 and bits == 24:
                samples = [int.from_bytes(raw[i:i + 3], "little", signed=True) / 8388608.0
                           for i in range(0, count * 3, 3)]
            else:
                sys.exit(f"{path}: format {tag} with {bits} bits is not read here")
            return rate, channels, samples
        pos = body + size + (size % 2)
    sys.exit(f"{path}: no audio data")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    rate_a, channels_a, a = read_wav(sys.argv[1])
    rate_b, channels_b, b = read_wav(sys.argv[2])
    if (rate_a, channels_a) != (rate_b, channels_b):
        print(f"different streams: {rate_a} Hz x {channels_a} and {rate_b} Hz x {channels_b}")
        return 1
    if len(a) != len(b):
        print(f"different lengths: {len(a) // channels_a} and {len(b) // channels_b} frames")
        return 1
    first, worst, worst_at = None, 0.0, None
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y and not (x != x and y != y):
            d = abs(x - y)
            if first is None:
                first = i
            if not d <= worst:
                worst, worst_at = d, i
    if first is None:
        print(f"equal: {len(a) // channels_a} frames x {channels_a} channels, every sample")
        return 0
    print(f"differ: first at frame {first // channels_a} channel {first % channels_a} "
          f"({a[first]!r} against {b[first]!r}); largest {worst!r} at frame {worst_at // channels_a}")
    return 1


if __name__ == "__main__":
    sys.exit(main())

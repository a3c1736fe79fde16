#!/usr/bin/env python3
# Small files whose open costs FFmpeg far more than their size, for timing the program on
# them by hand (the forms of tests/engine/open_cost_exe_test.cpp, and an MKV of 2 million
# cue points), made from a 4-frame H.264 clip the ffmpeg tool writes.
#
# Run:  python3 bench/open_cost_forms.py OUT_DIR [FORM ...]
#   forms: sidx_cmov sidx_after tracks_440 tracks_999 inflated entries_100 seeks_dropped
#   cues_2m
#   (all when none is named)
#       python3 bench/open_cost_forms.py --compress-movie IN.mov OUT.mov
#   writes IN (its movie last, as ffmpeg writes it) with its movie compressed (cmov), which
#   the ffmpeg tool cannot write.
import os
import struct
import subprocess
import sys
import zlib


def be32(b, at):
    return struct.unpack_from(">I", b, at)[0]


def set_be32(b, at, v):
    struct.pack_into(">I", b, at, v)


def atom(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + bytes(payload)


# Offset of the first child atom `kind` in the atom at `parent` (None: the top level).
def child(b, parent, kind):
    at = 0 if parent is None else parent + 8
    end = len(b) if parent is None else parent + be32(b, parent)
    while at + 8 <= end:
        size = be32(b, at)
        if size < 8:
            break
        if b[at + 4:at + 8] == kind:
            return at
        at += size
    return None


class Clip:
    # A clip as ffmpeg writes it (its movie last): what precedes the movie, the movie's
    # atoms but its video track, and that track.
    def __init__(self, data):
        moov = child(data, None, b"moov")
        assert moov is not None and moov + be32(data, moov) == len(data), "the movie must end the file"
        self.head = bytes(data[:moov])
        trak = child(data, moov, b"trak")
        self.video = bytes(data[trak:trak + be32(data, trak)])
        self.movie_rest = bytes(data[moov + 8:trak]) + bytes(data[trak + len(self.video):])


def with_id(trak, track_id):
    t = bytearray(trak)
    set_be32(t, child(t, 0, b"tkhd") + 20, track_id)
    return bytes(t)


def stbl_of(t):
    mdia = child(t, 0, b"mdia")
    return child(t, child(t, mdia, b"minf"), b"stbl")


def without_samples(trak):
    t = bytearray(trak)
    stbl = stbl_of(t)
    for k in (b"stts", b"stsc", b"stco", b"stss", b"ctts"):
        at = child(t, stbl, k)
        if at is not None:
            set_be32(t, at + 12, 0)
    stsz = child(t, stbl, b"stsz")
    set_be32(t, stsz + 12, 0)
    set_be32(t, stsz + 16, 0)
    return bytes(t)


# The track claiming `count` one-byte samples of one tick, all in its first chunk.
def claiming(trak, count):
    t = bytearray(trak)
    stbl = stbl_of(t)
    stsz, stts, stsc, stco = (child(t, stbl, k) for k in (b"stsz", b"stts", b"stsc", b"stco"))
    set_be32(t, stsz + 12, 1)
    set_be32(t, stsz + 16, count)
    set_be32(t, stts + 12, 1)
    set_be32(t, stts + 16, count)
    set_be32(t, stts + 20, 1)
    set_be32(t, stsc + 12, 1)
    set_be32(t, stsc + 16, 1)
    set_be32(t, stsc + 20, count)
    set_be32(t, stco + 12, 1)
    for k in (b"stss", b"ctts"):
        at = child(t, stbl, k)
        if at is not None:
            set_be32(t, at + 12, 0)
    return bytes(t)


def sidx(track_id, refs):
    p = struct.pack(">IIIIIHH", 0, track_id, 1000, 0, 0, 0, refs)
    p += struct.pack(">III", 1, 1, 0x90000000) * refs
    return atom(b"sidx", p)


def compressed(movie):
    cmvd = struct.pack(">I", len(movie)) + zlib.compress(movie, 9)
    return atom(b"moov", atom(b"cmov", atom(b"dcom", b"zlib") + atom(b"cmvd", cmvd)))


def tracks(c, others, make):
    return c.video + b"".join(make(c.video, 2 + i) for i in range(others))


def form_sidx_cmov(c, out):
    t = tracks(c, 297, lambda v, i: without_samples(with_id(v, i)))
    s = sidx(1, 65535)
    m = atom(b"moov", c.movie_rest + t + s + s)
    write(out, "sidx_cmov.mov", c.head + compressed(m))


def form_sidx_after(c, out):
    t = tracks(c, 297, lambda v, i: without_samples(with_id(v, i)))
    m = atom(b"moov", c.movie_rest + t)
    s = sidx(1, 65535)
    write(out, "sidx_after.mp4", c.head + m + s + s)


def form_tracks(n):
    def make(c, out):
        m = atom(b"moov", c.movie_rest + tracks(c, n - 1, with_id))
        write(out, "tracks_%d.mov" % n, c.head + m)
    return make


def form_inflated(c, out):
    inner = c.movie_rest + c.video
    target = (64 << 20) - (64 << 10) - 8
    inner += b"\0\0\0\x08free" * ((target - len(inner)) // 8)
    write(out, "inflated.mov", c.head + compressed(atom(b"moov", inner)))


def form_entries_100(c, out):
    t = b"".join(claiming(with_id(c.video, 1 + i), (1 << 22) // 100) for i in range(100))
    path = write(out, "entries_100.mov", c.head + atom(b"moov", c.movie_rest + t))
    os.truncate(path, (1 << 22) * 100 // 8 + (1 << 20))


# 2^15 entries of 1/100 s, all but the clip's first dropped by its edit list, in 1023 KiB:
# the check passes it, and each seek to a late frame steps over the dropped entries.
def form_seeks_dropped(c, out):
    t = bytearray(claiming(c.video, 1 << 15))
    mdhd = child(t, child(t, 0, b"mdia"), b"mdhd")
    set_be32(t, mdhd + 20, 100)  # version 0: the timescale
    path = write(out, "seeks_dropped.mov", c.head + atom(b"moov", c.movie_rest + bytes(t)))
    os.truncate(path, 1023 << 10)


# EBML: an element's ID and size at `at`.
def ebml_id(b, at):
    first = b[at]
    n = 1
    while not first & (0x80 >> (n - 1)):
        n += 1
    return int.from_bytes(b[at:at + n], "big"), n


def ebml_size(b, at):
    first = b[at]
    n = 1
    while not first & (0x80 >> (n - 1)):
        n += 1
    v = first & (0xFF >> n)
    for i in range(1, n):
        v = v << 8 | b[at + i]
    return v, n


def elem(eid, payload, size_len=None):
    if size_len is None:
        size_len = 1
        while len(payload) >= (1 << (7 * size_len)) - 1:
            size_len += 1
    size = (1 << (7 * size_len)) | len(payload)
    return eid + size.to_bytes(size_len, "big") + payload


# An MKV whose Cues (its last element) hold 2 million points, all on the first cluster.
def form_cues_2m(c, out):
    src = os.path.join(out, "cues_base.mkv")
    ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=32x16:rate=25", "-frames:v", "4", "-c:v", "libx264",
            "-preset", "ultrafast", src])
    b = bytearray(open(src, "rb").read())
    at = 0
    seg_id, n = ebml_id(b, at)
    hsize, m = ebml_size(b, at + n)
    at += n + m + hsize
    seg_id, n = ebml_id(b, at)
    assert seg_id == 0x18538067
    seg_size_at = at + n
    _, size_len = ebml_size(b, seg_size_at)
    seg_data = seg_size_at + size_len
    p = seg_data
    cues = cluster = None
    while p < len(b):
        eid, n = ebml_id(b, p)
        size, m = ebml_size(b, p + n)
        if eid == 0x1C53BB6B:
            cues = p
        if eid == 0x1F43B675 and cluster is None:
            cluster = p - seg_data
        p += n + m + size
    assert cues is not None and cluster is not None
    eid, n = ebml_id(b, cues)
    size, m = ebml_size(b, cues + n)
    assert cues + n + m + size == len(b), "the cues must end the file"
    point_tail = elem(b"\xB7", b"\xF7\x81\x01" + b"\xF1\x84" + struct.pack(">I", cluster))
    points = bytearray()
    for t in range(2_000_000):
        points += elem(b"\xBB", b"\xB3\x84" + struct.pack(">I", t) + point_tail)
    body = bytes(b[:cues]) + elem(b"\x1C\x53\xBB\x6B", bytes(points), 8)
    body = bytearray(body)
    seg_len = len(body) - seg_data
    body[seg_size_at:seg_size_at + size_len] = ((1 << (7 * size_len)) | seg_len).to_bytes(size_len, "big")
    os.remove(src)
    write(out, "cues_2m.mkv", bytes(body))


FORMS = {
    "sidx_cmov": form_sidx_cmov,
    "sidx_after": form_sidx_after,
    "tracks_440": form_tracks(440),
    "tracks_999": form_tracks(999),
    "inflated": form_inflated,
    "entries_100": form_entries_100,
    "seeks_dropped": form_seeks_dropped,
    "cues_2m": form_cues_2m,
}


def write(out, name, data):
    path = os.path.join(out, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def ffmpeg(args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"] + args, check=True)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--compress-movie":
        data = open(sys.argv[2], "rb").read()
        moov = child(data, None, b"moov")
        assert moov is not None and moov + be32(data, moov) == len(data), "the movie must end the file"
        with open(sys.argv[3], "wb") as f:
            f.write(data[:moov] + compressed(data[moov:]))
        return
    if len(sys.argv) < 2:
        sys.exit(__doc__ or "usage: open_cost_forms.py OUT_DIR [FORM ...]")
    out = sys.argv[1]
    names = sys.argv[2:] or list(FORMS)
    os.makedirs(out, exist_ok=True)
    base = os.path.join(out, "base.mov")
    ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=32x16:rate=25", "-frames:v", "4", "-c:v", "libx264",
            "-preset", "ultrafast", base])
    clip = Clip(bytearray(open(base, "rb").read()))
    for name in names:
        FORMS[name](clip, out)
        print(name, "done")


if __name__ == "__main__":
    main()

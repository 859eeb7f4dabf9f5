#!/usr/bin/env python3
"""Wraps an RVX6 movie's own video payloads, unchanged, as MS Video-1 in an AVI file, with the
movie's sound as 16-bit PCM beside them, so that other players show exactly the pictures that
Velvane decodes.

The movie is walked as the player walks it: a 64-byte header, then frames (a 32-bit frame size
followed by chunks), each chunk an 8-byte header (size, two-character tag, fill count) and its
payload rounded up to 4 bytes. Every video chunk ("IV" or "IX") becomes one '00dc' picture of the
AVI. The sound is read from a WAV file (rvxdec --wav writes it from the movie's sound chunks) and
cut into one '01wb' chunk per picture, so the two streams are interleaved frame by frame.

Usage: rvx2avi.py MOVIE.rvx SOUND.wav OUT.avi [--fps N]
Exit status: 0 written, 1 the movie or the sound cannot be read, 2 bad usage.
"""

import argparse
import struct
import sys
import wave

HEADER_BYTES = 64
VIDEO_TAGS = (b"IV", b"IX")
SOUND_TAGS = (b"AA", b"BB")
AVIIF_KEYFRAME = 0x10
AVIF_HASINDEX = 0x10
AVIF_ISINTERLEAVED = 0x100


class MovieError(Exception):
    pass


def read_movie(path):
    """Returns (width, height, frame count of the header, list of video payloads)."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < HEADER_BYTES or data[0:4] != b"RVX6":
        raise MovieError(f"{path}: not an RVX6 movie (no 'RVX6' magic)")
    width, height, data_end, frame_count = struct.unpack_from("<hhii", data, 8)
    data_end = min(data_end, len(data))
    pictures = []
    pos = HEADER_BYTES
    while pos + 4 <= data_end:
        (frame_size,) = struct.unpack_from("<i", data, pos)
        if frame_size == 0:
            break
        if frame_size < 4:
            raise MovieError(f"{path}: frame size {frame_size} at offset {pos}")
        pos += 4
        left = frame_size - 4
        while left > 0 and pos + 8 <= data_end:
            size, tag, pad = struct.unpack_from("<i2sxb", data, pos)
            if size == 0:
                return width, height, frame_count, pictures
            payload = size - 8
            if payload < 0:
                raise MovieError(f"{path}: chunk size {size} at offset {pos}")
            stored = (payload + 3) & ~3
            kept = payload - pad if payload % 4 == 0 else payload
            if kept < 0 or pad < 0 or pad > 3:
                raise MovieError(f"{path}: fill count {pad} at offset {pos}")
            start = pos + 8
            if start + stored > len(data):
                raise MovieError(f"{path}: chunk at offset {pos} runs past the end of the file")
            if tag in VIDEO_TAGS:
                pictures.append(data[start:start + kept])
            elif tag not in SOUND_TAGS:
                raise MovieError(f"{path}: unknown chunk tag {tag!r} at offset {pos}")
            pos = start + stored
            left -= 8 + stored
    return width, height, frame_count, pictures


def chunk(fourcc, body):
    """One RIFF chunk, padded to an even size."""
    return fourcc + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")


def riff_list(kind, body):
    return chunk(b"LIST", kind + body)


def write_avi(out, width, height, fps, pictures, sound):
    channels, rate, pcm = sound
    block = channels * 2
    total_samples = len(pcm) // block
    # Sound for picture n: the samples from n/fps to (n+1)/fps; whatever sound is left after the
    # last picture goes with it, so none is lost.
    sound_parts = []
    for n in range(len(pictures)):
        first = n * rate // fps
        last = total_samples if n == len(pictures) - 1 else (n + 1) * rate // fps
        sound_parts.append(pcm[min(first, total_samples) * block:min(last, total_samples) * block])

    movi = []
    index = []
    offset = 4  # index offsets count from the 'movi' list type
    for n, picture in enumerate(pictures):
        for fourcc, body, flags in ((b"00dc", picture, AVIIF_KEYFRAME if n == 0 else 0),
                                    (b"01wb", sound_parts[n], AVIIF_KEYFRAME)):
            if fourcc == b"01wb" and not body:
                continue
            piece = chunk(fourcc, body)
            movi.append(piece)
            index.append(struct.pack("<4sIII", fourcc, flags, offset, len(body)))
            offset += len(piece)

    largest_picture = max((len(p) for p in pictures), default=0)
    largest_sound = max((len(s) for s in sound_parts), default=0)
    avih = struct.pack("<IIIIIIIIII16x", 1000000 // fps, (largest_picture + largest_sound) * fps, 0,
                       AVIF_HASINDEX | AVIF_ISINTERLEAVED, len(pictures), 0, 2,
                       max(largest_picture, largest_sound), width, height)
    video_strh = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"vids", b"CRAM", 0, 0, 0, 0, 1, fps, 0,
                             len(pictures), largest_picture, 0xFFFFFFFF, 0, 0, 0, width, height)
    # 16 bits a pixel, 5-5-5: the colour words of the Video-1 bitstream.
    video_strf = struct.pack("<IiiHH4sIiiII", 40, width, height, 1, 16, b"CRAM",
                             width * height * 2, 0, 0, 0, 0)
    sound_strh = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"auds", b"\0\0\0\0", 0, 0, 0, 0, block,
                             rate * block, 0, total_samples, largest_sound, 0xFFFFFFFF, block, 0, 0, 0, 0)
    sound_strf = struct.pack("<HHIIHHH", 1, channels, rate, rate * block, block, 16, 0)
    hdrl = riff_list(b"hdrl", chunk(b"avih", avih) +
                     riff_list(b"strl", chunk(b"strh", video_strh) + chunk(b"strf", video_strf)) +
                     riff_list(b"strl", chunk(b"strh", sound_strh) + chunk(b"strf", sound_strf)))
    body = b"AVI " + hdrl + riff_list(b"movi", b"".join(movi)) + chunk(b"idx1", b"".join(index))
    out.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def read_sound(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            raise MovieError(f"{path}: the sound is not 16-bit PCM")
        return w.getnchannels(), w.getframerate(), w.readframes(w.getnframes())


def main():
    parser = argparse.ArgumentParser(description="Wrap an RVX6 movie's video payloads and a WAV "
                                     "file's sound in an AVI (MS Video-1 and PCM).")
    parser.add_argument("movie")
    parser.add_argument("sound")
    parser.add_argument("out")
    parser.add_argument("--fps", type=int, default=15, help="pictures per second (default 15)")
    args = parser.parse_args()
    if args.fps <= 0:
        parser.error("--fps must be positive")
    try:
        width, height, _, pictures = read_movie(args.movie)
        if not pictures:
            raise MovieError(f"{args.movie}: the movie holds no video chunk")
        sound = read_sound(args.sound)
        with open(args.out, "wb") as out:
            write_avi(out, width, height, args.fps, pictures, sound)
    except (OSError, MovieError, wave.Error, struct.error) as e:
        print(f"rvx2avi.py: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

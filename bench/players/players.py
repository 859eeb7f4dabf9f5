#!/usr/bin/env python3
"""Plays one movie with Velvane's players and with ffplay and mpv, side by side under an X server
of its own (Xvfb), and prints what each costs: CPU seconds per second of playback, wake-ups
(context switches) per second, peak memory and the pictures shown, as medians over repetitions and
as ratios to mpv in the same mode (headless, window, full screen)."""

import argparse
import json
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROG = "players.py"
DEFAULT_BUILD = os.path.join(os.path.dirname(os.path.dirname(HERE)), "build")

EPILOG = """\
What is played: the RVX6 movie (by default the demo movie, made with rvxdemo) by rvxplay
(headless, in a window, full screen) and velvane-sample (full screen by design); for ffplay and
mpv the same movie's video payloads, unchanged, as MS Video-1 in an AVI (rvx2avi.py) with its
sound decoded by rvxdec to PCM in the same file. Every picture is the same for all players.

Players (names for --players; mode in brackets):
  rvxplay-headless [headless]  rvxplay --headless
  rvxplay-window   [window]    rvxplay --windowed
  rvxplay-full     [full]      rvxplay -f
  velvane-sample   [full]      velvane-sample MOVIE
  ffplay-window    [window]    ffplay -autoexit -stats
  ffplay-full      [full]      ffplay -autoexit -stats -fs
  mpv-null         [headless]  mpv --no-config --vo=null --ao=null
  mpv-window       [window]    mpv --no-config --vo=x11 (or gpu, --mpv-vo) --ao=null
  mpv-full         [full]      the same with --fs

Sound: this machine has no sound device, so every player uses its null or dummy sound output,
which paces playback in real time like a device would: SDL_AUDIODRIVER=dummy for rvxplay's
window, velvane-sample and ffplay, mpv --ao=null, and rvxplay --headless uses its null device.

Measured per run (the process and all its threads, from the kernel's accounts at its exit):
  CPU/s     user+system CPU seconds / wall seconds from start to exit
  wake/s    voluntary+involuntary context switches / wall seconds
  RSS       peak resident memory
  frames    pictures shown, as the player tells it: rvxplay --timing, mpv (frames.lua: the
            playback times it reports), ffplay -stats (the movie's pictures less its fd drop
            count); '-' when a player cannot say
  ms/frame  CPU milliseconds per picture shown (per picture of the movie when the player
            cannot say, marked *)
Each figure is the median over the repetitions; xmpv is the ratio to the mpv row of the same
mode. The players run round-robin: repetition 1 of every player, then repetition 2, and so on.
The goal lines at the end are information only; they never change the exit status.

Peers: ffplay (Debian package ffmpeg) and mpv (Debian package mpv) are installed with apt-get
when missing and this runs as root; otherwise the script says what to install and skips them.

Exit status: 0 measured; 1 nothing could be measured (a tool or the content is missing, the
X server does not start, every run failed); 2 a command-line mistake. Errors go to stderr."""

VERDICT_CPU_PER_FRAME_MS = 0.5


def warn(text):
    print(f"{PROG}: {text}", file=sys.stderr)


class Failure(Exception):
    pass


def run_quiet(argv, **kw):
    """Runs a tool to completion; raises Failure with its last stderr line when it fails."""
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
    if r.returncode != 0:
        last = r.stderr.decode(errors="replace").strip().splitlines()[-1:] or ["(no message)"]
        raise Failure(f"{os.path.basename(argv[0])} failed (status {r.returncode}): {last[0]}")
    return r.stdout


# --- Peers ---------------------------------------------------------------------------------------

def find_peer(program, package, install):
    """The path of a peer program; installs its Debian package when allowed, else says what to do."""
    path = shutil.which(program)
    if path:
        return path
    if install and os.geteuid() == 0 and shutil.which("apt-get"):
        warn(f"{program} is missing: installing the Debian package {package} with apt-get")
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        r = subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", package],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
        path = shutil.which(program)
        if r.returncode == 0 and path:
            return path
        warn(f"apt-get could not install {package}; skipping {program}")
        return None
    warn(f"{program} is not installed (Debian package {package}; as root: apt-get install {package}); "
         f"skipping it")
    return None


# --- Content -------------------------------------------------------------------------------------

class Content:
    def __init__(self, rvx, avi, probe):
        self.rvx = rvx
        self.avi = avi
        self.probe = probe
        self.pictures = probe["videoChunks"]
        self.fps = probe["soundFramesPerSecond"] or 15


def make_content(bin_dir, work, movie, seconds):
    if movie is None:
        movie = os.path.join(work, "demo.rvx")
        run_quiet([os.path.join(bin_dir, "rvxdemo"), "--out", movie, "--seconds", str(seconds)])
    probe = json.loads(run_quiet([os.path.join(bin_dir, "rvxprobe"), "--json", movie]))
    if probe["videoChunks"] == 0:
        raise Failure(f"{movie} holds no pictures")
    if not probe["hasSound"]:
        raise Failure(f"{movie} has no sound: the peers would pace it by a rate of their own")
    fps = probe["soundFramesPerSecond"]
    if fps != int(fps) or fps <= 0:
        raise Failure(f"{movie}: its sound paces {fps} pictures a second, not a whole number")
    wav = os.path.join(work, "sound.wav")
    avi = os.path.join(work, "movie.avi")
    run_quiet([os.path.join(bin_dir, "rvxdec"), movie, "--wav", wav])
    run_quiet([sys.executable, os.path.join(HERE, "rvx2avi.py"), movie, wav, avi, "--fps", str(int(fps))])
    return Content(movie, avi, probe)


def check_same_pictures(bin_dir, content, ffmpeg):
    """Decodes every picture with rvxdec from the movie and with FFmpeg from the AVI and compares
    the 15 colour bits of every pixel. Returns (verdict, text): verdict True when all match, False
    when one differs (said on stderr: the peers would show other pictures), None when the two
    could not both be decoded."""
    size = content.probe["width"] * content.probe["height"] * 2
    ours = subprocess.Popen([os.path.join(bin_dir, "rvxdec"), content.rvx, "--video-raw", "-", "--depth", "15"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    theirs = subprocess.Popen([ffmpeg, "-v", "error", "-nostdin", "-i", content.avi, "-map", "0:v:0",
                               "-vsync", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb555le", "-"],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    # The top bit of a 5-5-5 word is unused; FFmpeg leaves the bitstream's there.
    low7 = bytes(b & 0x7F for b in range(256))
    compared = 0
    first_differs = None
    try:
        while True:
            mine = ours.stdout.read(size)
            other = theirs.stdout.read(size)
            if len(mine) != size or len(other) != size:
                break
            if mine[0::2] != other[0::2] or mine[1::2].translate(low7) != other[1::2].translate(low7):
                first_differs = compared
                break
            compared += 1
    finally:
        for proc in (ours, theirs):
            proc.stdout.close()
            proc.kill()
            proc.wait()
    if first_differs is not None:
        warn(f"picture {first_differs} of the AVI decoded by ffmpeg differs from rvxdec's: the peers show "
             f"other pictures")
        return False, f"picture {first_differs} DIFFERS in ffmpeg"
    if compared == 0:
        warn("could not decode the first picture with both rvxdec and ffmpeg to compare them")
        return None, "not compared: a decoder failed"
    if compared != content.pictures:
        warn(f"compared {compared} of {content.pictures} pictures: one of the decoders gave fewer")
        return False, f"{compared} of {content.pictures} pictures compared, identical in ffmpeg"
    return True, f"all {compared} pictures identical in ffmpeg"


# --- X server ------------------------------------------------------------------------------------

class Xvfb:
    """An X server of our own on a display it picks itself (-displayfd), ended by stop()."""

    def __init__(self, screen):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{screen}x24",
                                      "-nolisten", "tcp"], pass_fds=(write_end,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        text = b""
        deadline = time.monotonic() + 15
        while not text.endswith(b"\n"):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(left, 0))
            if not ready:
                break
            piece = os.read(read_end, 64)
            if not piece:
                break
            text += piece
        os.close(read_end)
        if not text.strip().isdigit():
            self.stop()
            raise Failure("Xvfb did not start (no display number within 15 s)")
        self.display = ":" + text.strip().decode()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


# --- Players -------------------------------------------------------------------------------------

class Player:
    def __init__(self, name, mode, argv, frames, label):
        self.name = name
        self.mode = mode  # headless, window or full
        self.argv = argv  # may hold {timing}, replaced by a file per run
        self.frames = frames  # function (stderr text, timing file) -> frames shown or None
        self.label = label  # how the goal lines name it
        self.runs = []


def rvxplay_frames(_stderr, timing):
    try:
        with open(timing) as f:
            return sum(1 for line in f if line.split()[-1:] == ["shown"])
    except OSError:
        return None


def mpv_frames(stderr, _timing):
    for line in reversed(stderr.splitlines()):
        if line.startswith("players-frames: "):
            return int(line.split()[1])
    return None


def ffplay_frames(pictures):
    def count(stderr, _timing):
        # The status line is rewritten with carriage returns; the last one holds the drops so far.
        drops = None
        for part in stderr.replace("\r", "\n").splitlines():
            if " fd=" in part:
                try:
                    drops = int(part.split(" fd=")[1].split()[0])
                except (IndexError, ValueError):
                    pass
        return None if drops is None else pictures - drops
    return count


def no_frames(_stderr, _timing):
    return None


def make_players(bin_dir, content, peers, mpv_vo, chosen):
    rvxplay = os.path.join(bin_dir, "rvxplay")
    sample = os.path.join(bin_dir, "velvane-sample")
    players = [
        Player("rvxplay-headless", "headless", [rvxplay, "--headless", "--timing", "{timing}", content.rvx],
               rvxplay_frames, "rvxplay --headless"),
        Player("rvxplay-window", "window", [rvxplay, "--windowed", "--timing", "{timing}", content.rvx],
               rvxplay_frames, "rvxplay (window)"),
        Player("rvxplay-full", "full", [rvxplay, "-f", "--timing", "{timing}", content.rvx],
               rvxplay_frames, "rvxplay -f"),
    ]
    if os.access(sample, os.X_OK):
        players.append(Player("velvane-sample", "full", [sample, content.rvx], no_frames, "velvane-sample"))
    else:
        warn(f"{sample} is missing (build target velvane-sample); skipping it")
    ffplay = peers.get("ffplay")
    if ffplay:
        base = [ffplay, "-hide_banner", "-loglevel", "info", "-autoexit", "-stats"]
        players.append(Player("ffplay-window", "window", base + [content.avi], ffplay_frames(content.pictures),
                              "ffplay"))
        players.append(Player("ffplay-full", "full", base + ["-fs", content.avi], ffplay_frames(content.pictures),
                              "ffplay -fs"))
    mpv = peers.get("mpv")
    if mpv:
        base = [mpv, "--no-config", "--ao=null", "--really-quiet", "--script=" + os.path.join(HERE, "frames.lua")]
        vo = ["--vo=gpu", "--gpu-sw"] if mpv_vo == "gpu" else [f"--vo={mpv_vo}"]
        players.append(Player("mpv-null", "headless", base + ["--vo=null", content.avi], mpv_frames,
                              "mpv --vo=null"))
        players.append(Player("mpv-window", "window", base + vo + [content.avi], mpv_frames, f"mpv --vo={mpv_vo}"))
        players.append(Player("mpv-full", "full", base + vo + ["--fs", content.avi], mpv_frames,
                              f"mpv --vo={mpv_vo} --fs"))
    if chosen:
        unknown = set(chosen) - {p.name for p in players}
        if unknown:
            warn("not measured (unknown or skipped): " + ", ".join(sorted(unknown)))
        players = [p for p in players if p.name in chosen]
    return players


def run_once(player, env, work, limit, rep):
    """Plays once; returns a dict of measures, or None (said on stderr) when the run failed."""
    timing = os.path.join(work, f"{player.name}-{rep}.timing")
    argv = [timing if a == "{timing}" else a for a in player.argv]
    err_path = os.path.join(work, f"{player.name}-{rep}.stderr")
    with open(err_path, "wb") as err:
        start = time.monotonic()
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err, env=env,
                                start_new_session=True)
        timed_out = threading.Event()

        def stop():
            timed_out.set()
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass  # it ended just now

        timer = threading.Timer(limit, stop)
        timer.start()
        try:
            _, status, usage = os.wait4(proc.pid, 0)
        except BaseException:
            # Interrupted (Ctrl-C): the player and whatever it started go too.
            timer.cancel()
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            raise
        wall = time.monotonic() - start
        timer.cancel()
        proc.returncode = os.waitstatus_to_exitcode(status)
    with open(err_path, errors="replace") as f:
        stderr = f.read()
    if timed_out.is_set():
        warn(f"{player.name} (repetition {rep}) did not end within {limit:.0f} s; stopped, not counted")
        return None
    if proc.returncode != 0:
        last = (stderr.strip().splitlines() or ["(no message)"])[-1]
        warn(f"{player.name} (repetition {rep}) failed with status {proc.returncode}: {last}")
        return None
    cpu = usage.ru_utime + usage.ru_stime
    return {
        "wall_s": wall,
        "cpu_s": cpu,
        "context_switches": usage.ru_nvcsw + usage.ru_nivcsw,
        "max_rss_kib": usage.ru_maxrss,
        "frames": player.frames(stderr, timing),
    }


# --- Figures -------------------------------------------------------------------------------------

def summary(player, pictures):
    runs = player.runs
    if not runs:
        return None
    frames = [r["frames"] for r in runs if r["frames"] is not None]
    per_frame = [r["cpu_s"] * 1000 / (r["frames"] if r["frames"] else pictures) for r in runs]
    return {
        "cpu_per_s": statistics.median(r["cpu_s"] / r["wall_s"] for r in runs),
        "wakeups_per_s": statistics.median(r["context_switches"] / r["wall_s"] for r in runs),
        "max_rss_mib": statistics.median(r["max_rss_kib"] / 1024 for r in runs),
        "frames": statistics.median(frames) if len(frames) == len(runs) else None,
        "cpu_ms_per_frame": statistics.median(per_frame),
        "runs": len(runs),
    }


KEYS = ("cpu_per_s", "wakeups_per_s", "max_rss_mib", "frames")


def ratios(mine, reference):
    if mine is None or reference is None:
        return {k: None for k in KEYS}
    out = {}
    for k in KEYS:
        a, b = mine[k], reference[k]
        out[k] = a / b if a is not None and b else None
    return out


def verdicts(by_name, summaries, mpv_vo):
    lines = []

    def at_most(goal, mine, other):
        a, b = summaries.get(mine), summaries.get(other)
        if a is None or b is None:
            lines.append({"goal": goal, "met": None, "text": f"{goal}: not measured"})
            return
        ratio = a["cpu_per_s"] / b["cpu_per_s"] if b["cpu_per_s"] else float("inf")
        met = a["cpu_per_s"] <= b["cpu_per_s"]
        text = (f"{goal}: {by_name[mine].label} {a['cpu_per_s']:.3f} CPU s/s, {by_name[other].label} "
                f"{b['cpu_per_s']:.3f}: {ratio:.2f}x, {'met' if met else 'NOT met'} (goal: at most 1x)")
        lines.append({"goal": goal, "mine": mine, "reference": other, "ratio": ratio, "met": met, "text": text})

    at_most("headless CPU per second at most mpv --vo=null's", "rvxplay-headless", "mpv-null")
    at_most(f"windowed CPU per second at most mpv --vo={mpv_vo}'s", "rvxplay-window", "mpv-window")
    at_most("sample player CPU per second at most rvxplay -f's", "velvane-sample", "rvxplay-full")
    for name in ("rvxplay-headless", "rvxplay-window", "rvxplay-full", "velvane-sample"):
        s = summaries.get(name)
        goal = f"CPU per frame under {VERDICT_CPU_PER_FRAME_MS} ms ({by_name[name].label if name in by_name else name})"
        if s is None:
            lines.append({"goal": goal, "met": None, "text": f"{goal}: not measured"})
            continue
        met = s["cpu_ms_per_frame"] < VERDICT_CPU_PER_FRAME_MS
        basis = "" if s["frames"] is not None else " (per picture of the movie)"
        lines.append({"goal": goal, "mine": name, "value_ms": s["cpu_ms_per_frame"], "met": met,
                      "text": f"{goal}: {s['cpu_ms_per_frame']:.2f} ms{basis}, {'met' if met else 'NOT met'}"})
    return lines


def fmt(value, pattern):
    return "-" if value is None else pattern.format(value)


def print_table(players, summaries, refs, content, reps, display, check, load):
    p = content.probe
    print(f"Movie: {os.path.basename(content.rvx)}, {p['width']}x{p['height']}, {content.pictures} pictures at "
          f"{content.fps:g} per second, sound {p['channels']} ch {p['sampleRate']} Hz; peers play the same "
          f"payloads in an AVI ({check})")
    print(f"{reps} repetitions, round-robin, under Xvfb {display}; medians; xmpv: ratio to mpv in the same mode")
    print(f"Machine: {os.cpu_count()} processors, load average {load[0]:.1f} at the start, {load[1]:.1f} at the end")
    head = (f"{'player':<17} {'mode':<8} {'CPU/s':>7} {'xmpv':>6} {'wake/s':>8} {'xmpv':>6} {'RSS MiB':>8} "
            f"{'xmpv':>6} {'frames':>7} {'xmpv':>6} {'ms/frame':>9} {'runs':>5}")
    print(head)
    print("-" * len(head))
    for player in players:
        s = summaries[player.name]
        r = refs[player.name]
        if s is None:
            print(f"{player.name:<17} {player.mode:<8} {'(no successful run)':>40}")
            continue
        per_frame = fmt(s["cpu_ms_per_frame"], "{:.2f}") + ("" if s["frames"] is not None else "*")
        print(f"{player.name:<17} {player.mode:<8} {fmt(s['cpu_per_s'], '{:.3f}'):>7} "
              f"{fmt(r['cpu_per_s'], '{:.2f}'):>6} {fmt(s['wakeups_per_s'], '{:.0f}'):>8} "
              f"{fmt(r['wakeups_per_s'], '{:.2f}'):>6} {fmt(s['max_rss_mib'], '{:.1f}'):>8} "
              f"{fmt(r['max_rss_mib'], '{:.2f}'):>6} {fmt(s['frames'], '{:.0f}'):>7} "
              f"{fmt(r['frames'], '{:.2f}'):>6} {per_frame:>9} {s['runs']:>5}")


def main():
    parser = argparse.ArgumentParser(prog=PROG, description=__doc__, epilog=EPILOG,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-n", "--repetitions", type=int, default=3, help="plays per player (default 3)")
    parser.add_argument("--velvane-bin", metavar="DIR",
                        help="the folder holding rvxplay, rvxdemo, rvxdec, rvxprobe, velvane-sample and the "
                             "decoder libraries, to measure another build (default: BUILD/bin)")
    parser.add_argument("--build", default=DEFAULT_BUILD,
                        help="the Velvane build folder whose bin/ is measured (default: this checkout's build)")
    parser.add_argument("--movie", help="an RVX6 movie with sound to play (default: the demo movie, made here)")
    parser.add_argument("--seconds", type=int, default=20, help="length of the demo movie made (default 20)")
    parser.add_argument("--players", help="comma-separated names of the players to run (default: all)")
    parser.add_argument("--mpv-vo", choices=("x11", "gpu"), default="x11",
                        help="mpv's output in a window and full screen: x11 (software, default) or gpu "
                             "(with --gpu-sw: Xvfb has only a software renderer)")
    parser.add_argument("--screen", default="1280x1024", help="the X server's screen size (default 1280x1024)")
    parser.add_argument("--no-install", action="store_true", help="never install a missing peer")
    parser.add_argument("--json", metavar="FILE",
                        help="also write every run, the medians, ratios and goals as one JSON object to FILE "
                             "('-': to standard output instead of the table)")
    args = parser.parse_args()
    if args.repetitions < 1:
        parser.error("--repetitions must be at least 1")
    if args.seconds < 1:
        parser.error("--seconds must be at least 1")
    if not all(part.isdigit() for part in args.screen.split("x")) or args.screen.count("x") != 1:
        parser.error(f"--screen {args.screen}: not WIDTHxHEIGHT")
    if args.movie and not os.path.isfile(args.movie):
        parser.error(f"--movie {args.movie}: no such file")
    if args.json and args.json != "-" and not os.path.isdir(os.path.dirname(os.path.abspath(args.json))):
        parser.error(f"--json {args.json}: no such folder")
    if args.velvane_bin and not os.path.isdir(args.velvane_bin):
        parser.error(f"--velvane-bin {args.velvane_bin}: no such folder")

    bin_dir = os.path.abspath(args.velvane_bin or os.path.join(args.build, "bin"))
    for tool in ("rvxplay", "rvxdemo", "rvxdec", "rvxprobe"):
        if not os.access(os.path.join(bin_dir, tool), os.X_OK):
            warn(f"{os.path.join(bin_dir, tool)} is missing (build the tools into {bin_dir} first)")
            return 1
    if not shutil.which("Xvfb"):
        warn("Xvfb is not installed (Debian package xvfb)")
        return 1
    peers = {"ffplay": find_peer("ffplay", "ffmpeg", not args.no_install),
             "mpv": find_peer("mpv", "mpv", not args.no_install)}
    chosen = set(args.players.split(",")) if args.players else None

    work = tempfile.mkdtemp(prefix="vv-players-")
    xvfb = None
    try:
        content = make_content(bin_dir, work, os.path.abspath(args.movie) if args.movie else None, args.seconds)
        same, check = None, "not compared: no ffmpeg"
        if shutil.which("ffmpeg"):
            same, check = check_same_pictures(bin_dir, content, shutil.which("ffmpeg"))
        players = make_players(bin_dir, content, peers, args.mpv_vo, chosen)
        if not players:
            warn("no player to measure")
            return 1
        xvfb = Xvfb(args.screen)
        runtime = os.path.join(work, "runtime")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, DISPLAY=xvfb.display, SDL_AUDIODRIVER="dummy", XDG_RUNTIME_DIR=runtime)
        env.pop("VELVANE_SAMPLE_SOUND", None)
        env.pop("WAYLAND_DISPLAY", None)
        limit = content.pictures / content.fps * 3 + 30
        load_start = os.getloadavg()[0]
        if load_start > (os.cpu_count() or 1) / 2:
            warn(f"the machine is busy (load average {load_start:.1f}): the figures will be noisy")
        for rep in range(1, args.repetitions + 1):
            for player in players:
                result = run_once(player, env, work, limit, rep)
                if result is not None:
                    player.runs.append(result)
        display = xvfb.display
        load = (load_start, os.getloadavg()[0])
    except Failure as e:
        warn(str(e))
        return 1
    finally:
        if xvfb:
            xvfb.stop()
        shutil.rmtree(work, ignore_errors=True)

    summaries = {p.name: summary(p, content.pictures) for p in players}
    reference = {"headless": "mpv-null", "window": "mpv-window", "full": "mpv-full"}
    refs = {p.name: ratios(summaries[p.name], summaries.get(reference[p.mode])) for p in players}
    by_name = {p.name: p for p in players}
    goals = verdicts(by_name, summaries, args.mpv_vo)
    if all(s is None for s in summaries.values()):
        warn("every run failed")
        return 1

    if args.json != "-":
        print(f"Velvane: {bin_dir}")
        print_table(players, summaries, refs, content, args.repetitions, display, check, load)
        print()
        for goal in goals:
            print("goal: " + goal["text"])
    if args.json:
        out = {
            "velvane_bin": bin_dir,
            "movie": {"file": os.path.basename(content.rvx), "width": content.probe["width"],
                      "height": content.probe["height"], "pictures": content.pictures, "fps": content.fps,
                      "channels": content.probe["channels"], "sample_rate": content.probe["sampleRate"],
                      "peers_same_pictures": same, "pictures_check": check},
            "repetitions": args.repetitions,
            "machine": {"processors": os.cpu_count(), "load_average_start": load[0], "load_average_end": load[1]},
            "mpv_vo": args.mpv_vo,
            "players": [{"name": p.name, "mode": p.mode, "command": [os.path.basename(p.argv[0])] + p.argv[1:],
                         "reference": reference[p.mode], "runs": p.runs, "median": summaries[p.name],
                         "ratio_to_reference": refs[p.name]} for p in players],
            "goals": goals,
        }
        try:
            if args.json == "-":
                json.dump(out, sys.stdout, indent=2)
                print()
            else:
                with open(args.json, "w") as f:
                    json.dump(out, f, indent=2)
                    f.write("\n")
        except OSError as e:
            warn(f"--json {args.json}: {e.strerror}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

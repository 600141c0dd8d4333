#!/usr/bin/env python3
"""Checks one built plug-in in Audacity 3.2, headless on a virtual X server.

A fresh Audacity configuration with only this plug-in on VST_PATH: a first
start with scripting off lets Audacity scan and register it; a second start
with its scripting pipe renders the test signal through it (at the defaults
and at each factory preset a script can pick) and opens its editor through the
effect's menu command. Renders are compared sample for sample with
kestrune-host render, the editor pixel for pixel with kestrune-host snapshot.

usage: check.py PLUGIN VST_DIR KESTRUNE_HOST [KEEP_DIR]
Exits 77 (skipped) when the plug-in is not built; KEEP_DIR keeps the work files
(configuration, signal, renders, pictures, logs) there.
"""
import base64
import fcntl
import math
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from plugins import PLUGINS, VENDOR, VERSION_SHOWN  # noqa: E402

RATE = 44100          # not Audacity's load-time rate, so the change of rate is exercised
BLOCK = 512           # the largest block Audacity hands the plug-in (its BufferSize option)
LEAD_IN = 256
BODY = 36000
TAIL = 8000           # silence, for what reverb and look-ahead leave
FRAMES = LEAD_IN + BODY + TAIL
SCRIPT_MODULE = "/usr/lib/audacity/modules/mod-script-pipe.so"
PIPE_TO = "/tmp/audacity_script_pipe.to.%d" % os.getuid()
PIPE_FROM = "/tmp/audacity_script_pipe.from.%d" % os.getuid()
LOCK_FILE = "/tmp/kestrune-audacity-check.%d.lock" % os.getuid()


class Failed(Exception):
    pass


class Checks:
    def __init__(self):
        self.count = 0
        self.failures = 0

    def check(self, ok, what, detail=None):
        self.count += 1
        if ok:
            print("  ok    " + what, flush=True)
        else:
            self.failures += 1
            print("  FAIL  " + what + (": " + str(detail) if detail is not None else ""), flush=True)
        return ok

    def same(self, actual, wanted, what):
        return self.check(actual == wanted, what, "got %r, expected %r" % (actual, wanted))


def wait_for(condition, seconds, step=0.1):
    """condition() until it gives something true or the time is up."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)


# ---------------------------------------------------------------- audio files

def make_signal():
    """Two tone mixes with a little noise, a burst above full scale for the
    limiters and a fade into silence for the tails; full level in its first frame."""
    left, right = [0.0] * FRAMES, [0.0] * FRAMES
    seed = 12345

    def noise():
        nonlocal seed
        seed = (1103515245 * seed + 12345) % 2147483648
        return seed / 1073741824 - 1

    two_pi = 2 * math.pi
    for n in range(BODY):
        t = n / RATE
        level = 1.6 if 0.3 <= t < 0.4 else 0.6
        if n >= BODY - 2048:
            level *= (BODY - n) / 2048
        l = level * (0.5 * math.sin(two_pi * 110 * t + 1) + 0.3 * math.sin(two_pi * 1234 * t)
                     + 0.2 * math.sin(two_pi * 5100 * t + 2)) + 0.05 * noise()
        r = level * (0.6 * math.sin(two_pi * 330 * t + 2) + 0.3 * math.sin(two_pi * 2900 * t + 0.3)) \
            + 0.05 * noise()
        left[LEAD_IN + n], right[LEAD_IN + n] = l, r
    return left, right


def write_wav(path, left, right):
    """Stereo 32-bit float WAV."""
    frames = len(left)
    samples = [0.0] * (2 * frames)
    samples[0::2], samples[1::2] = left, right
    data = struct.pack("<%df" % (2 * frames), *samples)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 24 + 12 + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 3, 2, RATE, RATE * 8, 8, 32))
        f.write(b"fact" + struct.pack("<II", 4, frames))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def read_wav(path):
    """(rate, left, right) of a stereo 32-bit float WAV, plain or extensible."""
    with open(path, "rb") as f:
        data = f.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise Failed(path + " is no WAV file")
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
            if fmt is None or fmt[0] != 3 or fmt[1] != 2 or fmt[3] != 32:
                raise Failed("%s: format %r; expected stereo 32-bit float" % (path, fmt))
            frames = min(size, len(data) - body) // 8
            samples = struct.unpack_from("<%df" % (2 * frames), data, body)
            return fmt[2], samples[0::2], samples[1::2]
        pos = body + size + (size & 1)
    raise Failed(path + " has no audio data")


# ---------------------------------------------------------------- processes

class Processes:
    """Everything this check starts, each ended by its own id."""

    def __init__(self):
        self.running = []
        self.keep_open = []

    def start(self, args, log, **kwargs):
        with open(log, "ab") as out:
            process = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, **kwargs)
        self.running.append(process)
        return process

    @staticmethod
    def children(pid):
        found = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open("/proc/%s/stat" % entry) as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                except OSError:
                    continue
                if int(fields[1]) == pid:
                    found.append(int(entry))
        return found

    def stop(self, process):
        """Ends a process and whatever it started, each by its id."""
        if process.poll() is None:
            for child in self.children(process.pid):
                try:
                    os.kill(child, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(10)
        if process in self.running:
            self.running.remove(process)

    def stop_all(self):
        for process in reversed(list(self.running)):
            self.stop(process)
        for fd in self.keep_open:
            os.close(fd)
        self.keep_open = []


def start_xvfb(processes, log):
    """A virtual X server on a free display; returns the process and its DISPLAY."""
    read_end, write_end = os.pipe()
    xvfb = processes.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                            "-nolisten", "tcp"], log, pass_fds=(write_end,))
    os.close(write_end)
    ready, _, _ = select.select([read_end], [], [], 20)
    number = os.read(read_end, 64).decode().strip() if ready else ""
    # Xvfb writes the number again later and dies if nobody reads: the pipe
    # stays open as long as the server runs.
    processes.keep_open.append(read_end)
    if not number.isdigit():
        raise Failed("Xvfb did not start (see %s)" % log)
    return xvfb, ":" + number


# ---------------------------------------------------------------- configuration

def base64_section(text):
    """Audacity names a settings group by the base64 of its key, '=' escaped."""
    return "base64\\:" + base64.b64encode(text.encode()).decode().replace("=", "\\=")


def write_config(home, work, scripting):
    folder = os.path.join(home, ".config", "audacity")
    os.makedirs(folder, exist_ok=True)
    stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime(os.stat(SCRIPT_MODULE).st_mtime))
    with open(os.path.join(folder, "audacity.cfg"), "w") as f:
        f.write("PrefsVersion=1.1.1r1\n"
                "[Version]\nMajor=3\nMinor=2\nMicro=4\n"
                "[GUI]\nShowSplashScreen=0\n"
                "[Directories]\nTempDir=%s\n"
                "[SamplingRate]\nDefaultProjectSampleRate=%d\n"
                "[FileFormats/ExportFormat_SF1_Type]\nWAV_10000=6\n"  # WAV exports as 32-bit float
                "[Module]\nmod-script-pipe=%d\n"
                "[ModulePath]\nmod-script-pipe=%s\n"
                "[ModuleDateTime]\nmod-script-pipe=%s\n"
                % (os.path.join(work, "tmp"), RATE, 1 if scripting else 0, SCRIPT_MODULE, stamp))
    # The options Audacity keeps for every plug-in of a vendor.
    settings = os.path.join(folder, "pluginsettings.cfg")
    text = open(settings).read() if os.path.exists(settings) else "pluginsettingsversion=1.0\n[pluginsettings]\n"
    section = "[pluginsettings/%s/shared/Options]" % base64_section("Effect_VST_%s_" % VENDOR)
    text = re.sub(re.escape(section) + r"\n(?:[^\[\n][^\n]*\n)*", "", text)
    text += "%s\nBufferSize=%d\nUseLatency=1\nUseGUI=1\n" % (section, BLOCK)
    with open(settings, "w") as f:
        f.write(text)


def registry_entry(home, so_path):
    """The fields of the plug-in's entry in pluginregistry.cfg, or None."""
    try:
        with open(os.path.join(home, ".config", "audacity", "pluginregistry.cfg")) as f:
            text = f.read()
    except OSError:
        return None
    for block in re.split(r"\n(?=\[)", text):
        fields = dict(line.split("=", 1) for line in block.splitlines()[1:] if "=" in line)
        if fields.get("Path", "").startswith(so_path + ";"):
            return fields
    return None


# ---------------------------------------------------------------- scripting pipe

class ScriptPipe:
    def __init__(self, audacity, transcript):
        self.transcript = open(transcript, "w")
        # Audacity reads commands from one pipe and then opens the other to answer.
        def open_commands():
            if audacity.poll() is not None:
                raise Failed("Audacity ended before its scripting pipe opened")
            try:
                return os.open(PIPE_TO, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                return None
        self.to = wait_for(open_commands, 60, 0.2)
        if self.to is None:
            raise Failed("Audacity's scripting pipe did not open")
        os.set_blocking(self.to, True)

        def no_answer_pipe(signum, frame):
            raise Failed("Audacity did not open its answer pipe")
        signal.signal(signal.SIGALRM, no_answer_pipe)
        signal.alarm(30)
        try:
            self.answers = os.open(PIPE_FROM, os.O_RDONLY)
        finally:
            signal.alarm(0)
        self.pending = b""
        self.marker = 0

    def close(self):
        os.close(self.to)
        os.close(self.answers)
        self.transcript.close()

    def send(self, command):
        self.transcript.write(">> %s\n" % command)
        self.transcript.flush()
        os.write(self.to, (command + "\n").encode())

    def answer(self, seconds):
        """The next answer: its lines up to and with the closing 'BatchCommand
        finished' line (an empty line follows each), or None."""
        deadline = time.monotonic() + seconds
        while True:
            end = re.search(rb"BatchCommand finished: [^\n]*\n", self.pending)
            if end:
                break
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.answers], [], [], max(0.0, left))
            if not ready:
                return None
            data = os.read(self.answers, 65536)
            if not data:
                raise Failed("Audacity closed its scripting pipe")
            self.pending += data
        text = self.pending[:end.end()].decode(errors="replace").strip("\n")
        self.pending = self.pending[end.end():]
        self.transcript.write(text + "\n\n")
        return text

    def run(self, command, seconds=60):
        """Sends a command and a marker after it: the answer just before the
        marker's is the command's, whatever late answers came first."""
        self.marker += 1
        token = "[answered %d]" % self.marker
        self.send(command)
        self.send('Message: Text="%s"' % token)
        answers = []
        while True:
            text = self.answer(seconds)
            if text is None:
                raise Failed("no answer to '%s'" % command)
            if token in text:
                break
            answers.append(text)
        text = answers[-1] if answers else ""
        if not text.rstrip().endswith("BatchCommand finished: OK"):
            raise Failed("'%s' answered: %s" % (command, text))
        return text

    def wait_ready(self, display):
        """A command sent before the project window exists is held back and
        answered out of turn later on: the first one goes after the window shows."""
        def project_window():
            return [top for top in window_tree(display) if top[1] == "Audacity"]
        if not wait_for(project_window, 60, 0.2):
            raise Failed("Audacity's project window never showed")
        self.send('Message: Text="[ready]"')
        while True:
            text = self.answer(30)
            if text is None:
                raise Failed("Audacity never answered its scripting pipe")
            if "[ready]" in text:
                return


# ---------------------------------------------------------------- X windows

def window_tree(display):
    """Top-level windows as (id, name, [(id, width, height, depth)]) from xwininfo -tree."""
    for attempt in range(10):
        listing = subprocess.run(["xwininfo", "-display", display, "-root", "-tree"], capture_output=True, text=True)
        # A window that goes away while xwininfo walks the tree makes it fail.
        if listing.returncode == 0:
            break
        time.sleep(0.1)
    else:
        raise Failed("xwininfo cannot list the windows: " + listing.stderr.strip())
    out = listing.stdout
    tops = []
    for line in out.splitlines():
        m = re.match(r"^( +)(0x[0-9a-f]+) (.*?):? \(.*\)  (\d+)x(\d+)[+-]", line)
        if not m:
            continue
        indent, wid, name = len(m.group(1)), int(m.group(2), 16), m.group(3)
        if indent == 5:
            tops.append((wid, name.strip('"') if name.startswith('"') else None, []))
        elif tops:
            tops[-1][2].append((wid, int(m.group(4)), int(m.group(5)), indent))
    return tops


def client_of(window):
    # The X server hands each connection its own block of window ids.
    return window >> 21


def rgb_pixels(image):
    return subprocess.run(["convert", image, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout


def picture_size(image):
    out = subprocess.run(["identify", "-format", "%w %h", image], capture_output=True, text=True, check=True).stdout
    width, height = out.split()
    return int(width), int(height)


# ---------------------------------------------------------------- the check

def main():
    if len(sys.argv) not in (4, 5):
        print(__doc__.strip().splitlines()[-3], file=sys.stderr)
        return 2
    plugin, vst_dir, host_tool = sys.argv[1:4]
    keep = sys.argv[4] if len(sys.argv) == 5 else None
    expected = PLUGINS[plugin]
    so = os.path.join(vst_dir, plugin + ".so")
    if not os.path.isfile(so):
        print("skipped: %s is not built (%s)" % (plugin, so))
        return 77
    for tool in ("audacity", "Xvfb", "xwininfo", "xdotool", "import", "convert", "identify"):
        if not shutil.which(tool):
            print("%s is not installed (scripts/setup.sh installs it)" % tool, file=sys.stderr)
            return 1
    if not os.path.isfile(SCRIPT_MODULE):
        print("Audacity's scripting module is missing: " + SCRIPT_MODULE, file=sys.stderr)
        return 1
    if not os.access(host_tool, os.X_OK):
        print("kestrune-host is not built (%s)" % host_tool, file=sys.stderr)
        return 1

    if keep:
        shutil.rmtree(keep, ignore_errors=True)
        os.makedirs(keep)
        work = os.path.abspath(keep)
    else:
        work = tempfile.mkdtemp(prefix="kestrune-audacity-%s." % plugin)
    for folder in ("home", "path", "tmp"):
        os.makedirs(os.path.join(work, folder))
    home = os.path.join(work, "home")
    so_path = os.path.join(work, "path", plugin + ".so")
    os.symlink(os.path.abspath(so), so_path)

    # The scripting pipes are one pair per user: one Audacity check at a time
    # on the machine, whichever build directory it runs from.
    lock = open(LOCK_FILE, "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        print("waiting for another Audacity check to finish", flush=True)
        fcntl.flock(lock, fcntl.LOCK_EX)

    def stopped(signum, frame):
        raise SystemExit("stopped by signal %d" % signum)
    signal.signal(signal.SIGTERM, stopped)  # ends what was started on the way out

    checks = Checks()
    processes = Processes()
    print("Audacity check of %s (%s)" % (plugin, so), flush=True)
    try:
        run_check(expected, so_path, host_tool, work, home, checks, processes)
    except (Failed, subprocess.CalledProcessError, OSError) as problem:
        checks.check(False, "check ran to its end", problem)
    finally:
        processes.stop_all()
        for pipe in (PIPE_TO, PIPE_FROM):  # Audacity leaves them behind
            try:
                os.unlink(pipe)
            except OSError:
                pass
    print("%s in Audacity: %d checks, %d failing" % (plugin, checks.count, checks.failures))
    if checks.failures:
        print("work files: " + (work if keep else "removed, pass KEEP_DIR to keep them"), file=sys.stderr)
    if not keep:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if checks.failures else 0


def run_check(expected, so_path, host_tool, work, home, checks, processes):
    xvfb, display = start_xvfb(processes, os.path.join(work, "xvfb.log"))
    env = dict(os.environ, HOME=home, VST_PATH=os.path.dirname(so_path), DISPLAY=display)
    env.pop("XDG_CONFIG_HOME", None)
    env.pop("XDG_DATA_HOME", None)
    log = os.path.join(work, "audacity.log")

    # First start, scripting off: the scan runs in a child Audacity whose own
    # scripting module would take the pipes over.
    write_config(home, work, scripting=False)
    audacity = processes.start(["audacity"], log, env=env)

    def registered():
        entry = registry_entry(home, so_path)
        return entry if entry and not Processes.children(audacity.pid) else None
    entry = wait_for(registered, 90, 0.5)
    processes.stop(audacity)
    if not checks.check(entry is not None, "Audacity registered the plug-in"):
        return
    checks.same(entry.get("Path"), so_path + ";0", "registered path")
    checks.same(entry.get("Name"), expected["name"], "registered name")
    checks.same(entry.get("Vendor"), VENDOR, "registered vendor")
    checks.same(entry.get("Version"), VERSION_SHOWN, "registered version (1000 shown byte by byte)")
    checks.same(entry.get("Valid"), "1", "registered as valid")
    checks.same(entry.get("Enabled"), "1", "registered as enabled")
    checks.same(entry.get("EffectFamily"), "VST", "registered as a VST effect")
    checks.same(entry.get("EffectType"), "Process", "registered as a processing effect")

    # Second start, scripting on.
    write_config(home, work, scripting=True)
    audacity = processes.start(["audacity"], log, env=env)
    pipe = ScriptPipe(audacity, os.path.join(work, "script.log"))
    try:
        pipe.wait_ready(display)
        render_cases(expected, so_path, host_tool, work, pipe, checks)
        editor_case(expected, so_path, host_tool, work, display, env, pipe, checks)
    finally:
        pipe.close()
        processes.stop(audacity)
        processes.stop(xvfb)
    checks.check(audacity.poll() is not None and xvfb.poll() is not None, "Audacity and Xvfb have ended")


def render_cases(expected, so_path, host_tool, work, pipe, checks):
    left, right = make_signal()
    signal_wav = os.path.join(work, "signal.wav")
    write_wav(signal_wav, left, right)
    # Audacity takes the latency off the front and feeds silence after the
    # selection; kestrune-host compensates nothing, so it gets that silence too.
    latency = expected["latency"]
    padded_wav = os.path.join(work, "signal-padded.wav")
    write_wav(padded_wav, left + [0.0] * latency, right + [0.0] * latency)

    # Defaults, then each factory preset a script reaches: Audacity picks a
    # preset by its name, so of programs with one name only the first.
    cases = [("defaults", None, None)]
    for index, name in enumerate(expected["presets"]):
        if name not in expected["presets"][:index]:
            cases.append(("preset %d '%s'" % (index, name), name, index))
    for label, preset, program in cases:
        tag = "defaults" if program is None else "program%d" % program
        out = os.path.join(work, "audacity-%s.wav" % tag)
        command = expected["name"] + ":"
        if preset is not None:
            command += ' Use_Preset="Factory Preset:%s"' % preset
        pipe.run("RemoveTracks:")
        pipe.run('Import2: Filename="%s"' % signal_wav)
        pipe.run("SelectAll:")
        pipe.run(command, 120)
        pipe.run('Export2: Filename="%s" NumChannels=2' % out, 120)

        rate, out_left, out_right = read_wav(out)
        checks.same(rate, RATE, "Audacity's render of the %s: sample rate" % label)
        checks.same(len(out_left), FRAMES, "Audacity's render of the %s: length (nothing past the selection)" % label)
        peak = max(max(map(abs, out_left)), max(map(abs, out_right)))
        checks.check(peak > 0.01, "Audacity's render of the %s carries the signal" % label, "peak %g" % peak)

        for number, (answers, time_args) in enumerate(expected.get("time", [("", [])])):
            reference = os.path.join(work, "host-%s-%d.wav" % (tag, number))
            args = [host_tool, "render", so_path, padded_wav, reference, "--block", str(BLOCK)] + time_args
            if program is not None:
                args += ["--program", str(program)]
            what = "kestrune-host's" + (" with " + answers if answers else "")
            with open(reference + ".log", "w") as host_log:
                rendered = subprocess.run(args, stdout=host_log, stderr=subprocess.STDOUT).returncode == 0
            if not checks.check(rendered, "%s render of the %s" % (what, label),
                                open(reference + ".log").read().strip()):
                continue
            _, host_left, host_right = read_wav(reference)
            worst, at = 0.0, -1
            for i in range(min(len(out_left), len(host_left) - latency)):
                d = max(abs(out_left[i] - host_left[i + latency]), abs(out_right[i] - host_right[i + latency]))
                if d > worst:
                    worst, at = d, i
            checks.check(worst == 0.0, "Audacity's render of the %s equals %s, %d frames later" %
                         (label, what, latency), "largest difference %g at frame %d" % (worst, at))


def editor_case(expected, so_path, host_tool, work, display, env, pipe, checks):
    menus = pipe.run("GetInfo: Type=Menus Format=Brief")
    # The command is named by family, vendor, name and path, each with '_' escaped.
    prefix = "Effect_VST_%s_%s_%s;" % tuple(part.replace("_", "\\_") for part in (VENDOR, expected["name"], so_path))
    found = re.findall(r'"(%s[^"]*)"' % re.escape(prefix), menus)
    listed = [line.strip() for line in menus.splitlines() if "Effect_VST_" in line]
    if not checks.check(len(found) == 1, "the effect's menu command is listed",
                        "wanted one starting %s, Audacity lists %s" % (prefix, listed)):
        return
    before = {top[0] for top in window_tree(display)}

    snapshot = os.path.join(work, "snapshot.png")
    if expected["editor"]:
        with open(snapshot + ".log", "w") as snap_log:
            made = subprocess.run([host_tool, "snapshot", so_path, snapshot], env=env, stdout=snap_log,
                                  stderr=subprocess.STDOUT).returncode == 0
        if not checks.check(made, "kestrune-host snapshot of the editor", open(snapshot + ".log").read().strip()):
            return

    # The menu command shows the effect dialog and answers once it is closed.
    pipe.send(found[0] + ":")

    def dialog():
        """The dialog's id and the windows inside it, or None."""
        for wid, name, inside in window_tree(display):
            if wid not in before and name == expected["name"]:
                return wid, inside
        return None
    shown = wait_for(dialog, 30, 0.2)
    try:
        if not checks.check(shown is not None, "the effect dialog opens"):
            return
        dialog_id = shown[0]

        def plugin_windows():
            now = dialog()
            return [w for w in now[1] if client_of(w[0]) != client_of(dialog_id)] if now else []
        ours = wait_for(plugin_windows, 10 if expected["editor"] else 2, 0.2)
        if not expected["editor"]:
            checks.same(ours, [], "the dialog holds Audacity's own controls, no window of the plug-in")
            return
        if not checks.check(len(ours) >= 1, "the editor is a window inside Audacity's effect dialog",
                            "no window of another client under dialog 0x%x" % dialog_id):
            return
        editor = min(ours, key=lambda c: c[3])  # the outermost
        width, height = picture_size(snapshot)
        checks.same((editor[1], editor[2]), (width, height), "editor window size")
        wanted = rgb_pixels(snapshot)
        grab = os.path.join(work, "audacity-editor.png")

        def grabbed_equal():
            subprocess.run(["import", "-display", display, "-window", "0x%x" % editor[0], grab], check=True,
                           capture_output=True)
            return rgb_pixels(grab) == wanted
        # The editor draws on its own idle calls; give it time to show.
        equal = wait_for(grabbed_equal, 10, 0.3)
        detail = None
        if not equal:
            got = rgb_pixels(grab)
            differing = sum(1 for i in range(0, min(len(got), len(wanted)), 3) if got[i:i + 3] != wanted[i:i + 3])
            detail = "%d of %d pixels differ (%s, %s)" % (differing, width * height, grab, snapshot)
        checks.check(equal, "the editor in Audacity shows what kestrune-host snapshot shows, pixel for pixel", detail)
    finally:
        if shown is not None:
            subprocess.run(["xdotool", "key", "Escape"], env=env, check=False)
            checks.check(wait_for(lambda: not dialog(), 10, 0.2), "Escape closes the effect dialog")
        answer = pipe.answer(20)
        checks.check(answer is not None and answer.rstrip().endswith("OK"), "the menu command answers", answer)


if __name__ == "__main__":
    sys.exit(main())

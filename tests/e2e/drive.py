#!/usr/bin/env python3
"""End-to-end run of kimbet-hub under a real X server, with real X input.

    drive.py --size 980x680 --build BUILD_DIR [--runs FOLDER]

Starts Xvfb, a session bus with an unlocked Secret Service, the dev backend on
a free port and the application (with the environment scripts/run sets), then
chains the flows inside that one application start. The pointer and the keys
go through xdotool; positions come from the application's own geometry dump
(HUB_TEST_PROBE_DIR); every step is judged from the application's log, the
backend's console and the files on disk. Each step leaves a picture of the
screen in the run's folder.

Exit status: 0 all flows passed (expected failures allowed), 1 a flow failed,
77 the machine lacks Xvfb, xdotool or the session tools (CTest skips).
"""

import argparse
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

# No byte-code beside the sources.
sys.dont_write_bytecode = True

SKIP = 77
CODE = "123456"
ADDRESS = "dev@kimbet.test"


def need_tools():
    missing = [t for t in ("Xvfb", "xdotool", "xclip", "dbus-run-session", "gnome-keyring-daemon")
               if not shutil.which(t)]
    return missing


class Failed(Exception):
    pass


class Console:
    """Collects the lines a child process prints."""

    def __init__(self, proc, path):
        self.lines = []
        self.lock = threading.Lock()
        self.out = open(path, "w", encoding="utf-8")
        self.thread = threading.Thread(target=self._read, args=(proc,), daemon=True)
        self.thread.start()

    def _read(self, proc):
        for raw in proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            with self.lock:
                self.lines.append(line)
            self.out.write(line + "\n")
            self.out.flush()

    def mark(self):
        with self.lock:
            return len(self.lines)

    def since(self, mark):
        with self.lock:
            return list(self.lines[mark:])


class Run:
    def __init__(self, args):
        self.args = args
        self.width, self.height = (int(v) for v in args.size.split("x"))
        self.build = os.path.abspath(args.build)
        stamp = time.strftime("%Y%m%d-%H%M%S")
        runs = os.path.abspath(args.runs or os.path.join(self.build, "e2e-runs"))
        self.folder = os.path.join(runs, f"{args.size}-{stamp}")
        os.makedirs(self.folder, exist_ok=True)
        self.home = tempfile.mkdtemp(prefix="hub-e2e-home-")
        self.probe = os.path.join(self.folder, "probe")
        os.makedirs(self.probe, exist_ok=True)
        self.procs = []
        self.step_no = 0
        self.results = []  # (flow, status, detail)
        self.env = dict(os.environ)
        # The test runner asks for offscreen windows; these runs are on X.
        self.env["QT_QPA_PLATFORM"] = "xcb"
        self.started = time.monotonic()

    # ---- processes ----

    def spawn(self, argv, env=None, stdout=None, stdin=None):
        proc = subprocess.Popen(argv, env=env or self.env, stdout=stdout, stderr=subprocess.STDOUT if stdout else None,
                                stdin=stdin, start_new_session=True)
        self.procs.append(proc)
        return proc

    def stop_all(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        deadline = time.monotonic() + 3
        for proc in reversed(self.procs):
            try:
                proc.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass

    def start_x(self):
        read, write = os.pipe()
        proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1200x24", "-nolisten", "tcp"],
                                pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        self.procs.append(proc)
        os.close(write)
        number = b""
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip():
            raise Failed("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number.decode().strip()

    def start_keyring(self):
        # The keyring lives in the run's own home, like everything else.
        env = dict(self.env, HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                   XDG_CACHE_HOME=os.path.join(self.home, ".cache"))
        out = subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"], input=b"pw",
                             capture_output=True, env=env, timeout=20)
        for line in out.stdout.decode().splitlines():
            if "=" in line:
                key, value = line.split("=", 1)
                self.env[key] = value

    def start_backend(self):
        backend = os.path.join(self.build, "tools", "dev-backend", "kimbet-dev-backend")
        keyfile = os.path.join(self.folder, "package-key")
        argv = [backend, "--port", "0", "--code", CODE, "--public-key-out", keyfile,
                "--files-rate-kbps", str(self.args.rate)]
        version = self.app_version()
        if version:
            argv += ["--hub-version", version]
        proc = self.spawn(argv, stdout=subprocess.PIPE)
        self.backend = Console(proc, os.path.join(self.folder, "backend.txt"))
        port = None
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and port is None:
            for line in self.backend.since(0):
                found = re.search(r"listening on http://127\.0\.0\.1:(\d+)", line)
                if found:
                    port = int(found.group(1))
            if proc.poll() is not None:
                raise Failed("the dev backend ended: " + "\n".join(self.backend.since(0)))
            time.sleep(0.05)
        if port is None:
            raise Failed("the dev backend did not listen")
        with open(keyfile, encoding="utf-8") as f:
            self.env["KIMBET_PACKAGE_PUBLIC_KEY"] = f.read().strip()
        base = f"http://127.0.0.1:{port}"
        self.env.update({
            "API_BASE_URL": base,
            "PRODUCTS_MANIFEST_URL": base + "/api/productsManifest",
            "GOOGLE_START_URL": base + "/api/googleStart",
            "BLOG_FEED_URL": base + "/api/hub-feed.json",
            "KIMBET_SUBSCRIBE_URL": base + "/account",
        })

    def app_version(self):
        try:
            with open(os.path.join(self.build, "generated", "Info.json"), encoding="utf-8") as f:
                found = re.search(r'"CFBundleShortVersionString":\s*"([^"]*)"', f.read())
                return found.group(1) if found else None
        except OSError:
            return None

    def start_app(self):
        env = dict(self.env)
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local", "state"),
            "QT_QPA_PLATFORM": "xcb",
            "HUB_TEST_PROBE_DIR": self.probe,
            "HUB_INTRO": "off",
            "QTWEBENGINE_DISABLE_SANDBOX": "1",
        })
        env.pop("QT_QPA_PLATFORMTHEME", None)
        if self.args.size == "820x620":
            # This run has no package service: no system bus, and a desktop
            # opener that takes the package and installs nothing.
            stub = os.path.join(self.folder, "bin")
            os.makedirs(stub, exist_ok=True)
            opener = os.path.join(stub, "xdg-open")
            with open(opener, "w") as f:
                f.write("#!/bin/sh\necho \"xdg-open $*\" >> \"$(dirname \"$0\")/opened.txt\"\nexit 0\n")
            os.chmod(opener, 0o755)
            env["PATH"] = stub + os.pathsep + env.get("PATH", "")
            env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.folder, "no-system-bus")
        self.app = self.spawn([os.path.join(self.build, "kimbet-hub"), "--no-intro"], env=env, stdout=subprocess.PIPE)
        self.app_console = Console(self.app, os.path.join(self.folder, "app-console.txt"))

    def start_drop_target(self, rect):
        x, y, w, h = rect
        proc = self.spawn([os.path.join(self.build, "tests", "e2e", "kimbet-e2e-droptarget"), str(x), str(y), str(w),
                           str(h)], stdout=subprocess.PIPE)
        self.drops = Console(proc, os.path.join(self.folder, "droptarget.txt"))
        self.wait_for(lambda: any(l.startswith("ready:") for l in self.drops.since(0)), 10, "the drop target shows")

    # ---- looking ----

    def log_lines(self):
        root = os.path.join(self.home, ".local", "state")
        lines = []
        for base, _, files in os.walk(root):
            for name in files:
                if name == "Kimbet Hub.log":
                    with open(os.path.join(base, name), encoding="utf-8", errors="replace") as f:
                        lines += f.read().splitlines()
        return lines

    def look(self, step=""):
        """Asks the application for its geometry (and a picture when step is given)."""
        answered = os.path.join(self.probe, "answered")
        if os.path.exists(answered):
            os.remove(answered)
        with open(os.path.join(self.probe, "request.part"), "w", encoding="utf-8") as f:
            f.write(step)
        os.replace(os.path.join(self.probe, "request.part"), os.path.join(self.probe, "request"))
        # The first film loads the web engine on the main thread: on two
        # loaded processors with three applications at once that alone
        # has taken over ten seconds.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if self.app.poll() is not None:
                raise Failed(f"the application ended (status {self.app.returncode})")
            try:
                with open(answered, encoding="utf-8") as f:
                    if f.read() == step:
                        break
            except OSError:
                pass
            time.sleep(0.03)
        else:
            raise Failed("the application did not answer the probe")
        with open(os.path.join(self.probe, "geometry.json"), encoding="utf-8") as f:
            self.widgets = json.load(f)["widgets"]
        return self.widgets

    def shot(self, name):
        self.step_no += 1
        step = f"{self.step_no:02d}-{name}"
        self.look(step)
        # The geometry beside the picture, to read what a step saw.
        shutil.copyfile(os.path.join(self.probe, "geometry.json"), os.path.join(self.probe, "shots", step + ".json"))

    def find(self, widgets=None, **want):
        for w in widgets if widgets is not None else self.widgets:
            ok = True
            for key, value in want.items():
                have = w.get(key)
                if callable(value):
                    if not value(have):
                        ok = False
                elif have != value:
                    ok = False
            if ok:
                return w
        return None

    def find_all(self, **want):
        return [w for w in self.widgets if self.find([w], **want)]

    def wait_widget(self, what, timeout=10, **want):
        found = None

        def probe():
            nonlocal found
            self.look()
            found = self.find(**want)
            return found is not None
        self.wait_for(probe, timeout, what)
        return found

    def wait_for(self, check, timeout, what):
        deadline = time.monotonic() + timeout
        while True:
            if check():
                return
            if time.monotonic() > deadline:
                raise Failed("timed out waiting: " + what)
            time.sleep(0.1)

    # ---- input ----

    def xdo(self, *argv):
        # 60 s, not less: on a loaded two-processor machine two runs' X input
        # was seen to stall for over 20 s at the same moment, whatever the
        # application did. A retry could not tell a lost click from a late one.
        subprocess.run(["xdotool", *[str(a) for a in argv]], env=self.env, check=True, timeout=60)

    @staticmethod
    def centre(rect):
        x, y, w, h = rect
        return x + w // 2, y + h // 2

    def click_at(self, x, y):
        self.xdo("mousemove", "--sync", x, y)
        time.sleep(0.05)
        self.xdo("click", "1")
        time.sleep(0.15)

    def settled(self, widget, timeout=3):
        """The widget where it has come to rest: a person aims at a word that
        stands still, not where it was while a panel slid in under it. The
        widget is found again by what names it; its place is taken once two
        looks in a row agree (or, after the timeout, where it is last seen)."""
        keys = [k for k in ("class", "name", "text", "a11y") if widget.get(k)]
        if "class" not in keys:
            return widget
        want = {k: widget[k] for k in keys}
        last, seen = widget, None
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.look()
            matches = self.find_all(**want)
            if not matches:
                return last
            x, y = self.centre(last["rect"])
            here = min(matches, key=lambda w: abs(self.centre(w["rect"])[0] - x) + abs(self.centre(w["rect"])[1] - y))
            if seen is not None and here["rect"] == seen:
                return here
            last, seen = here, here["rect"]
            time.sleep(0.05)
        return last

    def click(self, widget):
        self.click_at(*self.centre(self.settled(widget)["rect"]))

    def hold(self, widget, seconds):
        """Presses the widget, keeps the button down, then lets go."""
        self.xdo("mousemove", "--sync", *self.centre(self.settled(widget)["rect"]))
        self.xdo("mousedown", "1")
        time.sleep(seconds)
        self.xdo("mouseup", "1")

    def wheel(self, x, y, downward, times):
        self.xdo("mousemove", "--sync", x, y)
        for _ in range(times):
            self.xdo("click", "5" if downward else "4")
            time.sleep(0.05)

    def clipboard(self):
        """What the X clipboard holds now, as a terminal's paste reads it."""
        got = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=self.env, capture_output=True,
                             text=True, timeout=10)
        return got.stdout if got.returncode == 0 else None

    def type_text(self, text):
        self.xdo("type", "--delay", "20", text)

    def key(self, *keys):
        self.xdo("key", *keys)

    # ---- the backend's answers ----

    def answers(self, mark, pattern):
        rx = re.compile(pattern)
        return [line for line in self.backend.since(mark) if rx.search(line)]

    def wait_answer(self, mark, pattern, timeout=15):
        self.wait_for(lambda: self.answers(mark, pattern), timeout, "the backend answers " + pattern)
        return self.answers(mark, pattern)

    # ---- flows ----

    def flow(self, name, body, expected_failure=None):
        begun = time.monotonic()
        try:
            body()
            status = "XPASS" if expected_failure else "PASS"
            detail = ""
        except (Failed, subprocess.SubprocessError) as error:
            status = "XFAIL" if expected_failure else "FAIL"
            detail = str(error) + (f" (expected: {expected_failure})" if expected_failure else "")
            try:
                self.shot(name + "-failed")
            except Failed:
                pass
        took = time.monotonic() - begun
        self.results.append((name, status, detail))
        print(f"e2e {self.args.size}: {status} {name} ({took:.1f} s) {detail}", flush=True)
        if status == "FAIL" and self.app.poll() is not None:
            raise Failed(f"the application ended (status {self.app.returncode})")
        return status in ("PASS", "XPASS", "XFAIL")

    def nav(self, word):
        target = self.wait_widget("the top bar word " + word, 10, **{"class": "HubNavWord"}, text=word)
        self.click(target)

    def sign_in(self, first_time=True):
        field = self.wait_widget("the e-mail field", 20, name="email-field")
        if not first_time:
            time.sleep(0.5)
            self.look()
            field = self.find(name="email-field")
            # After a sign-out the old address is gone or selected, so typing replaces it.
            if field.get("text") and field.get("selected") != field.get("text"):
                raise Failed("the e-mail field still holds " + repr(field.get("text")) + " unselected")
        self.click(field)
        self.look()
        field = self.find(name="email-field")
        if not first_time and field.get("text") and field.get("selected") != field.get("text"):
            self.key("ctrl+a")
        self.type_text(ADDRESS)
        self.shot("signin-address")
        mark = self.backend.mark()
        self.key("Return")
        self.wait_answer(mark, r"sign-in code for " + re.escape(ADDRESS))
        # The backend writes the code before its answer's own line: on a
        # loaded machine the answer's line came a moment after.
        try:
            self.wait_answer(mark, r"POST /api/sendHubLoginCode -> 200", timeout=10)
        except Failed:
            raise Failed("the code request was not answered 200") from None
        code = self.wait_widget("the code field", 10, name="code-field")
        self.click(code)
        self.type_text("000000")
        mark = self.backend.mark()
        self.key("Return")
        self.wait_answer(mark, r"POST /api/verifyHubLoginCode -> 4\d\d")
        self.shot("signin-wrong-code")
        self.click(code)
        self.key("ctrl+a")
        self.key("BackSpace")
        self.type_text(CODE)
        mark = self.backend.mark()
        self.key("Return")
        self.wait_answer(mark, r"POST /api/verifyHubLoginCode -> 200")
        self.wait_widget("the signed-in window", 20, **{"class": "HubNavWord"}, text="LIBRARY")
        self.shot("signed-in")

    def size_window(self):
        # The largest top-level window of the application is its main window.
        ids = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(self.app.pid)],
                             env=self.env, capture_output=True, text=True, timeout=30).stdout.split()
        if not ids:
            raise Failed("no window of the application")
        best, area = None, -1
        for wid in ids:
            geo = subprocess.run(["xdotool", "getwindowgeometry", wid], env=self.env, capture_output=True,
                                 text=True).stdout
            found = re.search(r"Geometry: (\d+)x(\d+)", geo)
            if found and int(found.group(1)) * int(found.group(2)) > area:
                best, area = wid, int(found.group(1)) * int(found.group(2))
        self.window = best
        self.xdo("windowmove", "--sync", best, 0, 0)
        self.xdo("windowsize", "--sync", best, self.width, self.height)
        self.xdo("windowfocus", "--sync", best)
        time.sleep(0.3)

    def main(self):
        self.start_x()
        self.start_keyring()
        self.start_backend()
        self.start_app()
        def card():
            try:
                self.look()
            except Failed:
                return False  # still starting
            return self.find(name="email-field") is not None
        self.wait_for(card, 60, "the sign-in card")
        self.size_window()
        self.shot("start")
        # The flows raise this module's Failed: run as a script, it is
        # "__main__", which they must find under the name they import.
        sys.modules.setdefault("drive", sys.modules[__name__])
        import flows  # the flows, chained
        flows.run(self)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs")
    parser.add_argument("--rate", type=int, default=48, help="KiB per second for /files/ and /cdn/ bodies")
    parser.add_argument("--inner", action="store_true")
    args = parser.parse_args()

    missing = need_tools()
    if missing:
        print("e2e: skipped, missing " + ", ".join(missing), flush=True)
        return SKIP
    if not args.inner:
        # A session bus of its own for the keyring and the application.
        argv = ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), *sys.argv[1:], "--inner"]
        return subprocess.call(argv)

    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    run = Run(args)
    print(f"e2e {args.size}: run folder {run.folder}", flush=True)
    status = 0
    try:
        run.main()
    except Failed as error:
        print(f"e2e {args.size}: FAIL setup or chain: {error}", flush=True)
        status = 1
    finally:
        run.stop_all()
        took = time.monotonic() - run.started
        with open(os.path.join(run.folder, "results.txt"), "w", encoding="utf-8") as f:
            for name, result, detail in run.results:
                f.write(f"{result} {name} {detail}\n")
            f.write(f"took {took:.1f} s\n")
        try:
            # The application's own log beside the pictures, to read what a
            # failed step did.
            with open(os.path.join(run.folder, "app-log.txt"), "w", encoding="utf-8") as f:
                f.write("\n".join(run.log_lines()) + "\n")
        except OSError:
            pass
        shutil.rmtree(run.home, ignore_errors=True)
    if any(result == "FAIL" for _, result, _ in run.results):
        status = 1
    print(f"e2e {args.size}: done in {time.monotonic() - run.started:.1f} s", flush=True)
    return status


if __name__ == "__main__":
    sys.exit(main())

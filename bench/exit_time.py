#!/usr/bin/env python3
"""How long the programs run on once their work is done (target: under 200 ms).

    xvfb-run -a bench/exit_time.py [BUILD_DIR] [RUNS]

The window: started, left to settle, then Escape (the Exit question) and Return (Yes) are typed
through the X server's test extension; the figure is the time from Return to the end of the
process. Without a display the window is skipped. mvlog: the time from its last line of output to
the end of the process. Each with no logger (the machine's real USB and serial layers) and with a
simulated logger. Needs python3, libX11 and libXtst (for the window only)."""
import ctypes
import ctypes.util
import os
import select
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
APP = os.path.join(BUILD, "src/app/molvane-velquist")
MVLOG = os.path.join(BUILD, "tools/mvlog/mvlog")
SIM = os.path.join(BUILD, "tools/logger-sim/logger-sim")


class WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("c_class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class X:
    """Just enough of Xlib and XTest to find a mapped window and type keys."""

    XK_ESCAPE, XK_RETURN = 0xFF1B, 0xFF0D

    def __init__(self):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        x11, xtst = self.x11, self.xtst
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                             ctypes.POINTER(WindowAttributes)]
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                           ctypes.c_ulong]
        xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_int, ctypes.c_ulong]
        self.dpy = x11.XOpenDisplay(None)
        if not self.dpy:
            raise OSError("no X display")
        self.root = x11.XDefaultRootWindow(self.dpy)

    def mapped_window(self):
        """Centre of a large mapped top-level window, or None."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        kids, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        self.x11.XQueryTree(self.dpy, self.root, ctypes.byref(root), ctypes.byref(parent),
                            ctypes.byref(kids), ctypes.byref(n))
        found = None
        for i in range(n.value):
            a = WindowAttributes()
            self.x11.XGetWindowAttributes(self.dpy, kids[i], ctypes.byref(a))
            if a.width > 300 and a.height > 200 and a.map_state == 2:  # IsViewable
                found = (a.x + a.width // 2, a.y + a.height // 2)
        if kids:
            self.x11.XFree(kids)
        return found

    def type_key(self, keysym):
        code = self.x11.XKeysymToKeycode(self.dpy, keysym)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self.x11.XFlush(self.dpy)


def window_exit_ms(x, args, env):
    proc = subprocess.Popen([APP] + args, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 20
        while x.mapped_window() is None:
            if time.monotonic() > deadline or proc.poll() is not None:
                raise RuntimeError("the window did not appear")
            time.sleep(0.05)
        time.sleep(2.5)  # start-up scan, the demo logger's arrival and its first poll
        cx, cy = x.mapped_window()
        x.xtst.XTestFakeMotionEvent(x.dpy, -1, cx, cy, 0)
        x.type_key(X.XK_ESCAPE)
        time.sleep(0.5)  # the question is up
        x.type_key(X.XK_RETURN)
        confirmed = time.monotonic()
        proc.wait(timeout=20)
        return (time.monotonic() - confirmed) * 1000
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def mvlog_tail_ms(args, env):
    """Time from the last byte mvlog writes to the end of its process."""
    proc = subprocess.Popen([MVLOG] + args, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    last = time.monotonic()
    fd = proc.stdout.fileno()
    while True:
        select.select([fd], [], [])
        if not os.read(fd, 65536):
            break
        last = time.monotonic()
    proc.wait()
    return (time.monotonic() - last) * 1000


def report(name, figures):
    print("%-48s median %6.0f ms   (min %.0f, max %.0f, %d runs)"
          % (name, statistics.median(figures), min(figures), max(figures), len(figures)))


def main():
    real = {k: v for k, v in os.environ.items() if k != "MOLVANE_SIM_DIR"}
    with tempfile.TemporaryDirectory() as folder:
        sim_env = dict(real, MOLVANE_SIM_DIR=folder)
        sims = [subprocess.Popen([SIM] + line + ["--dir", folder, "--count", "400"],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                for line in (["--usb", "0", "--kind", "4"], ["--serial", "3", "--kind", "3"])]
        for sim in sims:
            sim.stdout.readline()  # ready
        try:
            report("mvlog status, no logger", [mvlog_tail_ms(["status"], real)
                                               for _ in range(RUNS)])
            report("mvlog status, simulated USB logger",
                   [mvlog_tail_ms(["status"], sim_env) for _ in range(RUNS)])
            out = os.path.join(folder, "out.mvrd")
            report("mvlog download, simulated USB logger",
                   [mvlog_tail_ms(["download", "--no-keep", "-o", out], sim_env) for _ in range(RUNS)])
            report("mvlog status --port 3, simulated serial logger",
                   [mvlog_tail_ms(["status", "--port", "3"], sim_env) for _ in range(RUNS)])
        finally:
            for sim in sims:
                sim.terminate()
                sim.wait()
    try:
        x = X()
    except OSError as e:
        print("window skipped: %s (run under xvfb-run -a)" % e)
        return
    report("window after Exit, no logger", [window_exit_ms(x, [], real) for _ in range(RUNS)])
    report("window after Exit, --demo logger",
           [window_exit_ms(x, ["--demo"], real) for _ in range(RUNS)])


main()

# FrameCounter: counts the frames a program shows in an X window, as the X server sees them drawn.
#
# Each frame a program presents reaches the server as drawing into its window (Mesa's software
# GL puts the finished picture there, directly or through wine's window of its own). The DAMAGE
# extension reports such drawing: with one report per non-empty damage, cleared after each report,
# a frame makes at most one report. Drawing that follows faster than it is read may make one
# report of two frames: the count never runs ahead of the frames drawn, which is the direction a
# wait can trust (it waits longer, never too short). Each frame counted keeps the server's time of
# its report, the drawing that began it: the time between two frames counted one after the other is
# never shorter than the frames' own, which is the direction a bound on a frame's time can trust.
import ctypes
import select

_NON_EMPTY = 3          # XDamageReportNonEmpty
_DAMAGE_NOTIFY = 0      # XDamageNotify, from the extension's first event number


class _Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("pad", ctypes.c_long * 24)]


class _DamageNotify(ctypes.Structure):
    """XDamageNotifyEvent up to its time (X's Time, milliseconds of the server's clock)."""
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("drawable", ctypes.c_ulong), ("damage", ctypes.c_ulong),
                ("level", ctypes.c_int), ("more", ctypes.c_int), ("timestamp", ctypes.c_ulong)]


def _libraries():
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    damage = ctypes.cdll.LoadLibrary("libXdamage.so.1")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Event)]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                               ctypes.POINTER(ctypes.c_uint)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XSetErrorHandler.restype = ctypes.c_void_p
    damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
    damage.XDamageCreate.restype = ctypes.c_ulong
    damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
    damage.XDamageSubtract.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
    return x11, damage


# A window of the tree that goes away meanwhile (wine's helper windows do) is no error of ours.
_IGNORE_ERRORS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, error: 0)


class FrameCounter:
    """Frames drawn into a window or any window inside it since the counter was made."""

    def __init__(self, window):
        """Watches the window (an X window id) and the windows inside it at this moment."""
        self.x11, self.damage = _libraries()
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("no X display to count frames on")
        self.x11.XSetErrorHandler(_IGNORE_ERRORS)
        base, error = ctypes.c_int(), ctypes.c_int()
        if not self.damage.XDamageQueryExtension(self.display, ctypes.byref(base), ctypes.byref(error)):
            raise RuntimeError("the X server lacks the DAMAGE extension")
        self.notify = base.value + _DAMAGE_NOTIFY
        self.damages = [self.damage.XDamageCreate(self.display, w, _NON_EMPTY) for w in self._tree(int(window))]
        self.x11.XSync(self.display, 0)
        self.count = 0
        self.times = []
        self._drain()
        self.count = 0
        self.times = []

    def _tree(self, window):
        windows = [window]
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if self.x11.XQueryTree(self.display, window, ctypes.byref(root), ctypes.byref(parent),
                               ctypes.byref(children), ctypes.byref(n)):
            kids = [children[i] for i in range(n.value)]
            if children:
                self.x11.XFree(children)
            for kid in kids:
                windows += self._tree(kid)
        return windows

    def _drain(self):
        """Reads the reports that arrived: one frame each, the damage cleared for the next."""
        event = _Event()
        seen = None
        while self.x11.XPending(self.display):
            self.x11.XNextEvent(self.display, ctypes.byref(event))
            if event.type == self.notify and seen is None:
                seen = ctypes.cast(ctypes.byref(event), ctypes.POINTER(_DamageNotify)).contents.timestamp
        if seen is not None:
            self.count += 1
            self.times.append(seen)
            for d in self.damages:
                self.damage.XDamageSubtract(self.display, d, 0, 0)
            self.x11.XFlush(self.display)

    def frames(self):
        """The frames counted so far."""
        self._drain()
        return self.count

    def longest_interval(self, first, last):
        """The longest time in seconds, by the server's clock, from one counted frame to the next,
        of the frames counted after the first-th up to the last-th (0 when there are none)."""
        longest = 0
        for n in range(max(first, 1), min(last, self.count)):
            longest = max(longest, (self.times[n] - self.times[n - 1]) & 0xFFFFFFFF)   # X's Time wraps
        return longest / 1000.0

    def mark(self):
        """The frames counted up to now, including every frame the server had drawn before this
        call: input sent (and synced) before it reaches the program ahead of any frame counted
        after the mark."""
        self.x11.XSync(self.display, 0)
        return self.frames()

    def wait(self, seconds):
        """Sleeps up to seconds, waking early when a report arrives."""
        select.select([self.x11.XConnectionNumber(self.display)], [], [], seconds)

    def close(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None

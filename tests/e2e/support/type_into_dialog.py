"""Types a file name into the next native file dialog and presses Enter.

The native window's file dialogs are GTK's own, out of WebDriver's reach; under
Xvfb the test types into them through the X server's XTEST extension. Prints
"ready" once it has noted the top-level windows there are, then waits for a new
one (the dialog), gives it the focus and types the text given as its argument.

It waits for conditions, never for a set time, so a slow or starved machine only
makes it slower: before typing, the dialog must have drawn itself, hold the focus
and have caught up with every event sent to it; after Enter, the program must have
caught up with the keys. If the dialog is still up then (its folder arrived late and
took the text, say), the typist selects what the entry holds and types again.
Catching up is asked with the window manager's ping, which GTK answers from its
event loop once it has handled every event that came before it.
Exits 1 when no dialog appeared in time, or when it was still up after every try.
"""
import ctypes
import select
import sys
import time

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
x11.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int)]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                           ctypes.POINTER(ctypes.c_uint)]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]


class Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


# The leading fields of an XImage, all that is read of one.
class Image(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Attributes)]
x11.XGetImage.restype = ctypes.POINTER(Image)
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XDestroyImage.argtypes = [ctypes.POINTER(Image)]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

# A window that goes between listing and asking about it is no error: without this,
# Xlib's default handler ends the program on the first BadWindow.
ErrorHandler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
IGNORE_ERRORS = ErrorHandler(lambda display, event: 0)
x11.XSetErrorHandler.argtypes = [ErrorHandler]
x11.XSetErrorHandler.restype = ctypes.c_void_p
x11.XSetErrorHandler(IGNORE_ERRORS)

NAMES = {".": "period", "/": "slash", "-": "minus", "_": "underscore", " ": "space"}

IS_VIEWABLE = 2
REVERT_TO_PARENT = 2
CLIENT_MESSAGE = 33
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
Z_PIXMAP = 2
ALL_PLANES = (1 << 64) - 1

# Backstops for a hung run only: each wait ends as soon as its condition holds.
APPEAR_SECONDS = 60
CATCH_UP_SECONDS = 60
# After Enter, a dialog that has caught up with the keys may still be finishing an
# answer (GTK looks at the chosen file before it closes); this long it may take before
# the typist types again.
CLOSE_SECONDS = 5
# How long the location entry may take to show before the name is typed regardless (a
# try that loses keys is typed again).
SHOW_SECONDS = 10
TRIES = 4


class Dialog:
    def __init__(self, display, window, box):
        self.display = display
        self.window = window
        self.box = box
        self.root = x11.XDefaultRootWindow(display)
        self.protocols = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        self.ping = x11.XInternAtom(display, b"_NET_WM_PING", 0)
        self.pings = 0
        # GTK answers a ping on the root window, to those that listen there.
        x11.XSelectInput(display, self.root, SUBSTRUCTURE_NOTIFY_MASK)

    def shown(self):
        attributes = Attributes()
        if not x11.XGetWindowAttributes(self.display, self.window, ctypes.byref(attributes)):
            return False
        return attributes.map_state == IS_VIEWABLE

    def focused(self):
        focus = ctypes.c_ulong()
        revert = ctypes.c_int()
        x11.XGetInputFocus(self.display, ctypes.byref(focus), ctypes.byref(revert))
        return focus.value == self.window or focus.value in children(self.display, self.window)

    def take_focus(self):
        # Without a window manager nobody hands the dialog the focus: the typist does.
        xtst.XTestFakeMotionEvent(self.display, -1, self.box.x + self.box.width // 2,
                                  self.box.y + self.box.height // 2, 0)
        x11.XSetInputFocus(self.display, self.window, REVERT_TO_PARENT, 0)
        x11.XSync(self.display, 0)

    def pixels(self):
        """The dialog's pixels as the X server has them, or None when they cannot be read
        (the dialog partly off the screen)."""
        image = x11.XGetImage(self.display, self.window, 0, 0, self.box.width, self.box.height, ALL_PLANES, Z_PIXMAP)
        if not image:
            return None
        try:
            return ctypes.string_at(image.contents.data, image.contents.bytes_per_line * image.contents.height)
        finally:
            x11.XDestroyImage(image)

    def drawn(self):
        """Whether the dialog shows more than its blank background."""
        pixels = self.pixels()
        if pixels is None:
            return True
        return len({pixels[i:i + 4] for i in range(0, len(pixels), 4 * 7)}) > 1

    def shows_change(self, before):
        """Waits until the dialog's pixels differ from those given, as they do once it
        shows a key it took; False when it went away or never changed."""
        deadline = time.monotonic() + SHOW_SECONDS
        while time.monotonic() < deadline:
            if not self.shown():
                return False
            now = self.pixels()
            if now is None or now != before:
                return True
            time.sleep(0.05)
        return False

    def caught_up(self):
        """Pings the dialog's program; True once it answered, having handled every
        event sent before, False when the dialog went away first."""
        self.pings += 1
        token = self.pings
        event = Event()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = self.window
        event.xclient.message_type = self.protocols
        event.xclient.format = 32
        event.xclient.data[0] = self.ping
        event.xclient.data[1] = token
        event.xclient.data[2] = self.window
        x11.XSendEvent(self.display, self.window, 0, 0, ctypes.byref(event))
        x11.XFlush(self.display)
        deadline = time.monotonic() + CATCH_UP_SECONDS
        while time.monotonic() < deadline:
            while x11.XPending(self.display):
                answer = Event()
                x11.XNextEvent(self.display, ctypes.byref(answer))
                message = answer.xclient
                if (answer.type == CLIENT_MESSAGE and message.message_type == self.protocols
                        and message.data[0] == self.ping and message.data[1] == token):
                    return True
            if not self.shown():
                return False
            select.select([x11.XConnectionNumber(self.display)], [], [], 0.05)
        raise TimeoutError("the dialog's program did not answer")

    def ready(self):
        """Waits until the dialog is drawn, has the focus and has caught up with both."""
        deadline = time.monotonic() + CATCH_UP_SECONDS
        while time.monotonic() < deadline:
            if not self.shown():
                return False
            if not self.focused():
                self.take_focus()
            if self.caught_up() and self.focused() and self.drawn():
                return True
            # Left alone a moment, the program draws: it paints only when no event waits.
            time.sleep(0.05)
        raise TimeoutError("the dialog never drew itself with the focus")

    def press(self, name, modifier=None):
        """Presses one key while the dialog is up; False when it has gone."""
        if not self.shown():
            return False
        if not self.focused():
            self.take_focus()
        code = x11.XKeysymToKeycode(self.display, x11.XStringToKeysym(name.encode()))
        held = x11.XKeysymToKeycode(self.display, x11.XStringToKeysym(modifier.encode())) if modifier else None
        if held:
            xtst.XTestFakeKeyEvent(self.display, held, 1, 0)
        xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        if held:
            xtst.XTestFakeKeyEvent(self.display, held, 0, 0)
        x11.XSync(self.display, 0)
        return True

    def press_char(self, char):
        if char.isalpha() and char.isupper():
            return self.press(char.lower(), "Shift_L")
        if char in NAMES:
            return self.press(NAMES[char], "Shift_L" if char == "_" else None)
        return self.press(char)

    def show_entry(self):
        """Opens the dialog's location entry with Ctrl+L (typing a name into the file
        list would search instead) and waits until the dialog shows it."""
        before = self.pixels()
        if not self.press("l", "Control_L") or not self.caught_up():
            return False
        self.shows_change(before)
        return True

    def type(self, text):
        """Replaces what the entry holds with the text, and waits until the program has
        taken every key."""
        if not self.press("a", "Control_L"):
            return False
        return all(self.press_char(char) for char in text) and self.caught_up()

    def closed_after_enter(self):
        """Presses Enter and waits for the dialog to go; False when it is still up
        once the program has caught up and had its while to answer."""
        entered = time.monotonic()
        if not self.press("Return") or not self.caught_up():
            return True
        while time.monotonic() < entered + CLOSE_SECONDS:
            if not self.shown():
                return True
            time.sleep(0.05)
        return not self.shown() or not self.caught_up()


def top_level(display):
    return children(display, x11.XDefaultRootWindow(display))


def children(display, window):
    root = ctypes.c_ulong()
    parent = ctypes.c_ulong()
    found = ctypes.POINTER(ctypes.c_ulong)()
    count = ctypes.c_uint()
    if not x11.XQueryTree(display, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(found),
                          ctypes.byref(count)):
        return []
    listed = [found[i] for i in range(count.value)]
    if found:
        x11.XFree(found)
    return listed


def shown_dialog(display, before):
    for window in top_level(display):
        if window in before:
            continue
        attributes = Attributes()
        x11.XGetWindowAttributes(display, window, ctypes.byref(attributes))
        if attributes.map_state == IS_VIEWABLE and attributes.width > 200 and attributes.height > 200:
            return window, attributes
    return None


def main():
    text = sys.argv[1]
    display = x11.XOpenDisplay(None)
    if not display:
        print("no display", flush=True)
        return 1
    before = set(top_level(display))
    print("ready", flush=True)
    deadline = time.monotonic() + APPEAR_SECONDS
    found = shown_dialog(display, before)
    while found is None:
        if time.monotonic() > deadline:
            print("no dialog appeared", flush=True)
            return 1
        time.sleep(0.05)
        found = shown_dialog(display, before)
    dialog = Dialog(display, *found)
    try:
        for attempt in range(TRIES):
            if not dialog.ready():
                break
            # A later try finds the entry open, and Ctrl+L would close it again.
            if not attempt and not dialog.show_entry():
                break
            if not dialog.type(text) or dialog.closed_after_enter():
                break
            print(f"the dialog was still open after Enter; typing again ({attempt + 1})", flush=True)
        else:
            print("the dialog stayed open after Enter", flush=True)
            return 1
    except TimeoutError as error:
        print(error, flush=True)
        return 1
    # Done when the dialog has gone: one still up took the keys some other way.
    deadline = time.monotonic() + APPEAR_SECONDS
    while shown_dialog(display, before) is not None:
        if time.monotonic() > deadline:
            print("the dialog stayed open after Enter", flush=True)
            return 1
        time.sleep(0.05)
    print("typed", flush=True)
    return 0


sys.exit(main())

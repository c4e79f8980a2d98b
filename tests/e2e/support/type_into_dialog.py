"""Types a file name into the next native file dialog and presses Enter.

The native window's file dialogs are GTK's own, out of WebDriver's reach; under
Xvfb the test types into them through the X server's XTEST extension. Prints
"ready" once it has noted the top-level windows there are, then waits for a new
one (the dialog), gives it the focus and types the text given as its argument.
Exits 1 when no dialog appeared in time, or when it was still up after Enter.
"""
import ctypes
import sys
import time

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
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


class Attributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Attributes)]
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


def top_level(display):
    root = ctypes.c_ulong()
    parent = ctypes.c_ulong()
    children = ctypes.POINTER(ctypes.c_ulong)()
    count = ctypes.c_uint()
    x11.XQueryTree(display, x11.XDefaultRootWindow(display), ctypes.byref(root), ctypes.byref(parent),
                   ctypes.byref(children), ctypes.byref(count))
    found = [children[i] for i in range(count.value)]
    if children:
        x11.XFree(children)
    return found


def shown_dialog(display, before):
    for window in top_level(display):
        if window in before:
            continue
        attributes = Attributes()
        x11.XGetWindowAttributes(display, window, ctypes.byref(attributes))
        if attributes.map_state == IS_VIEWABLE and attributes.width > 200 and attributes.height > 200:
            return window, attributes
    return None


def press(display, name, shift=False):
    code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode()))
    shift_code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(b"Shift_L"))
    if shift:
        xtst.XTestFakeKeyEvent(display, shift_code, 1, 0)
    xtst.XTestFakeKeyEvent(display, code, 1, 0)
    xtst.XTestFakeKeyEvent(display, code, 0, 0)
    if shift:
        xtst.XTestFakeKeyEvent(display, shift_code, 0, 0)
    x11.XSync(display, 0)
    time.sleep(0.03)


def main():
    text = sys.argv[1]
    display = x11.XOpenDisplay(None)
    if not display:
        print("no display", flush=True)
        return 1
    before = set(top_level(display))
    print("ready", flush=True)
    deadline = time.monotonic() + 20
    dialog = shown_dialog(display, before)
    while dialog is None:
        if time.monotonic() > deadline:
            print("no dialog appeared", flush=True)
            return 1
        time.sleep(0.05)
        dialog = shown_dialog(display, before)
    window, box = dialog
    time.sleep(0.8)  # let the dialog finish drawing before it is typed into
    # Without a window manager nobody hands the dialog the focus: the typist does.
    xtst.XTestFakeMotionEvent(display, -1, box.x + box.width // 2, box.y + box.height // 2, 0)
    x11.XSetInputFocus(display, window, REVERT_TO_PARENT, 0)
    x11.XSync(display, 0)
    time.sleep(0.2)
    for char in text:
        if char.isalpha() and char.isupper():
            press(display, char.lower(), shift=True)
        elif char in NAMES:
            press(display, NAMES[char], shift=char == "_")
        else:
            press(display, char)
    time.sleep(0.3)
    press(display, "Return")
    # Done when the dialog has gone: one still up took the keys some other way.
    deadline = time.monotonic() + 20
    while shown_dialog(display, before) is not None:
        if time.monotonic() > deadline:
            print("the dialog stayed open after Enter", flush=True)
            return 1
        time.sleep(0.05)
    print("typed", flush=True)
    return 0


sys.exit(main())

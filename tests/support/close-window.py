#!/usr/bin/python3
"""Asks a window to close the way a window manager does (WM_DELETE_WINDOW).

Usage: close-window.py <window id>
"""
import sys

from Xlib import X, display
from Xlib.protocol import event

dpy = display.Display()
window = dpy.create_resource_object("window", int(sys.argv[1], 0))
protocols = dpy.intern_atom("WM_PROTOCOLS")
delete = dpy.intern_atom("WM_DELETE_WINDOW")
message = event.ClientMessage(
    window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0])
)
window.send_event(message, event_mask=X.NoEventMask)
dpy.sync()  # a round trip: the server has taken the message before we go
dpy.close()

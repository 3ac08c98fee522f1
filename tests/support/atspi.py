"""The program as a screen reader meets it, through AT-SPI: the bindings, loaded once a
session's buses run (libatspi connects on first use), and the walk of the accessible tree that
every test reading the program does: an accessible's children and descendants, the program's
application in the desktop, its top-level windows. The walk takes an object that goes away
meanwhile (a window closing) for one with no children."""

Atspi = None
GLib = None

DEPTH = 40  # how deep the walk goes at the most


def load():
    """Loads AT-SPI's bindings (inside the session: they connect to its bus); returns Atspi."""
    global Atspi, GLib
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi as _Atspi
    from gi.repository import GLib as _GLib
    Atspi, GLib = _Atspi, _GLib
    return Atspi


def children(acc):
    """The accessible's children (none if it went away meanwhile)."""
    try:
        found = (acc.get_child_at_index(i) for i in range(acc.get_child_count()))
        return [child for child in found if child is not None]
    except GLib.Error:
        return []


def descendants(acc, depth=0):
    """Every accessible below this one, depth first, down to DEPTH levels."""
    if depth > DEPTH:
        return
    for child in children(acc):
        yield child
        yield from descendants(child, depth + 1)


def has_state(acc, state, fresh=False):
    """Whether the accessible has the state; with fresh, asked of the program anew rather than
    taken from the bindings' cache."""
    if fresh:
        acc.clear_cache()
    return acc.get_state_set().contains(state)


def application(pid):
    """The application of the process in the AT-SPI desktop, or None (not there yet)."""
    for app in children(Atspi.get_desktop(0)):
        try:
            if app.get_process_id() == pid:
                return app
        except Exception:  # gone meanwhile
            continue
    return None


def windows(app, showing=True, fresh=False):
    """The application's top-level windows: the showing ones unless showing is False (fresh:
    their states asked anew, see has_state)."""
    found = []
    for window in children(app):
        try:
            if not showing or has_state(window, Atspi.StateType.SHOWING, fresh):
                found.append(window)
        except Exception:  # gone meanwhile
            continue
    return found

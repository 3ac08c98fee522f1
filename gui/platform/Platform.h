#pragma once
// What differs between the window systems the program runs on, in one place: X11, Wayland,
// and the rest (the toolkit's offscreen platform, in tests). The platform is decided once, the
// first time it is asked for, after the application object exists, from the toolkit's own
// choice of platform; no other code of the program looks at that choice.
#include <QPoint>

#include <memory>

class QObject;
class QWidget;

namespace gui::platform {

// The names the window system holds for a window: its title, and the name shown for it
// minimized.
enum class WindowName { Title, IconName };

class Platform {
public:
    virtual ~Platform() = default;

    // Whether the program draws its windows' title bars itself (where the toolkit would draw
    // ones that offer buttons a window does not have).
    virtual bool programDrawsTitleBars() const { return false; }

    // Whether the program places its windows on the screen; where it does not, the compositor
    // does, and a window's position is not the program's to know or set.
    virtual bool programPlacesWindows() const { return true; }

    // Whether the window system may minimize or maximize a window that does not offer it
    // (its title bar's buttons or keys of its own), so that the program has to undo it.
    virtual bool setsStatesNotOffered() const { return true; }

    // Asks for the window to come to the front with the keyboard, where the window system lets
    // a program ask that. Never hides the window, not even for a moment.
    virtual void bringForward(QWidget *window);

    // Asks the window system to show its own menu for the window (move, resize, close...) at
    // the point in the window, for the mouse press being handled; false where it offers none.
    virtual bool showWindowMenu(QWidget *, QPoint) { return false; }

    // Makes a name the window system holds for the window empty (the toolkit never leaves a
    // title empty: it puts the program's name there).
    virtual void clearWindowName(QWidget *, WindowName) {}

    // Starts answering the real-window tests' question "have you handled everything sent to
    // you before this?" (InputHandledAnswer.h), where the window system carries it.
    virtual void startInputHandledAnswer(QObject *) {}
};

// The platform of this run.
Platform &current();

// Each platform's own (X11.cpp, Wayland.cpp).
std::unique_ptr<Platform> makeX11();
std::unique_ptr<Platform> makeWayland();

}  // namespace gui::platform

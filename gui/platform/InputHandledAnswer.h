#pragma once
// Answers the question "have you handled everything sent to you before this?", asked through
// the X server by the real-window tests (tests/x11/harness.py) and by scripts that wait for
// the program to settle.
//
// The question is a ClientMessage of type _ARIF_IDLE, format 32, sent to one of our windows:
// data32[0] a stamp, data32[1] a window of the asker's. The X server puts it into our event
// stream behind every event it generated before it (the asker's key presses and clicks, the
// window manager's configure, map and focus events), so once it is read here all of those
// have been read too. The answer is the same message sent to the asker's window, with
// data32[0] the stamp and data32[1] the window asked; it leaves only when the event loop has
// nothing left to do and is about to wait: the input has been delivered to the widgets and
// whatever it led to (posted events, queued calls, zero timers, windows shown or hidden) has
// been handled and flushed to the server.
//
// Nothing is watched while no answer is owed: the event filter looks at the type of client
// messages only, and the event loop is hooked only from a question to its answer, so an idle
// program still does not wake. Only the X11 platform (X11.cpp) starts it.
#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <vector>

namespace gui::platform {

class InputHandledAnswer : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Starts answering, owned by parent (when there is a connection to the X server).
    static void install(QObject *parent);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    explicit InputHandledAnswer(QObject *parent);
    ~InputHandledAnswer() override;
    bool isQuestion(std::uint32_t type, std::uint8_t format);
    void arm();
    void answer();

    struct Question {
        std::uint32_t asker;  // the asker's window
        std::uint32_t stamp;
        std::uint32_t asked;  // our window it was sent to
    };
    std::vector<Question> m_owed;
    std::uint32_t m_atom = 0;
    unsigned int m_atomCookie = 0;  // the atom's name lookup, sent at start, read when needed
    bool m_armed = false;
    unsigned int m_idleSource = 0;  // the GLib idle source while armed on a GLib event loop
};

}  // namespace gui::platform

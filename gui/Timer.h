#pragma once
// The one-shot timers of the program's timing rules (the hints, the resting caret). The
// program's are QTimers; a test gives its own (HintController::setTimers,
// Application::setCaretTimer) so that it, not the wall clock, decides when time passes.
#include <functional>
#include <memory>

namespace gui {

class Timer {
public:
    virtual ~Timer() = default;
    virtual void start(int ms) = 0;  // (re)starts: fires once, ms from now
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};
// Makes a timer that calls onTimeout when it fires.
using TimerFactory = std::function<std::unique_ptr<Timer>(std::function<void()>)>;

// The program's own: a QTimer.
std::unique_ptr<Timer> makeQtTimer(std::function<void()> onTimeout);

}  // namespace gui

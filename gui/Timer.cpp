/*
 * Wraps a single-shot QTimer as a Timer; starting it again while it runs begins the wait anew.
 */
#include "gui/Timer.h"

#include <QTimer>

namespace gui {

namespace {
class QtTimer : public Timer {
public:
    explicit QtTimer(std::function<void()> onTimeout)
    {
        m_timer.setSingleShot(true);
        // Without a context object the connection lasts as long as m_timer, which this object
        // owns.
        QObject::connect(&m_timer, &QTimer::timeout, std::move(onTimeout));
    }
    void start(int ms) override { m_timer.start(ms); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};
}  // namespace

std::unique_ptr<Timer> makeQtTimer(std::function<void()> onTimeout)
{
    return std::make_unique<QtTimer>(std::move(onTimeout));
}

}  // namespace gui

#include "gui/platform/InputHandledAnswer.h"

#include "gui/platform/Xcb.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>

#include <dlfcn.h>
#include <glib.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace gui::platform {

namespace {
constexpr char kAtomName[] = "_ARIF_IDLE";
}  // namespace

namespace {
// The two GLib functions used, looked up in the process when first needed (GLib is loaded
// with the toolkit whenever its event loop is GLib's) rather than linked: a library the
// program names is searched by the dynamic loader for every symbol looked up from then on,
// at every start.
struct GLibIdle {
    decltype(&::g_idle_add_full) add;
    decltype(&::g_source_remove) remove;
};

const GLibIdle &glibIdle()
{
    static const GLibIdle functions{
        reinterpret_cast<decltype(&::g_idle_add_full)>(::dlsym(RTLD_DEFAULT, "g_idle_add_full")),
        reinterpret_cast<decltype(&::g_source_remove)>(::dlsym(RTLD_DEFAULT, "g_source_remove"))};
    return functions;
}
}  // namespace

void InputHandledAnswer::install(QObject *parent)
{
    if (xcb() != nullptr)
        new InputHandledAnswer(parent);
}

InputHandledAnswer::InputHandledAnswer(QObject *parent) : QObject(parent)
{
    // The lookup is only sent now (no round trip at start-up); its reply is read at the first
    // client message, long after it came.
    const Xcb *x = xcb();
    m_atomCookie = x->internAtom(x->connection, 0, std::strlen(kAtomName), kAtomName).sequence;
    qApp->installNativeEventFilter(this);
}

InputHandledAnswer::~InputHandledAnswer()
{
    qApp->removeNativeEventFilter(this);
    if (m_idleSource != 0)
        glibIdle().remove(m_idleSource);
}

bool InputHandledAnswer::isQuestion(std::uint32_t type, std::uint8_t format)
{
    if (m_atomCookie != 0) {
        const Xcb *x = xcb();
        xcb_intern_atom_reply_t *reply =
            x->internAtomReply(x->connection, xcb_intern_atom_cookie_t{m_atomCookie}, nullptr);
        m_atom = reply != nullptr ? reply->atom : 0;
        std::free(reply);
        m_atomCookie = 0;
    }
    return m_atom != 0 && type == m_atom && format == 32;
}

bool InputHandledAnswer::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *question = static_cast<const xcb_client_message_event_t *>(message);
    if (!isQuestion(question->type, question->format))
        return false;
    m_owed.push_back({question->data.data32[1], question->data.data32[0], question->window});
    arm();
    return true;
}

void InputHandledAnswer::arm()
{
    if (m_armed)
        return;
    m_armed = true;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher->inherits("QEventDispatcherGlib")) {  // so GLib is loaded: glibIdle() finds it
        // GLib dispatches a source of the lowest priority only in an iteration where none of
        // the toolkit's sources (posted events, the display's events, timers, sockets) is
        // ready: the loop's next step would be to wait. (The toolkit's aboutToBlock is
        // emitted there at every iteration, so it would prove nothing.)
        m_idleSource = glibIdle().add(
            G_PRIORITY_LOW,
            [](gpointer self) -> gboolean {
                static_cast<InputHandledAnswer *>(self)->answer();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    } else {
        // The plain dispatcher emits aboutToBlock only when nothing is posted and it is going
        // to wait.
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &InputHandledAnswer::answer, Qt::SingleShotConnection);
    }
}

void InputHandledAnswer::answer()
{
    m_armed = false;
    m_idleSource = 0;
    const Xcb *x = xcb();
    for (const Question &question : m_owed) {
        xcb_client_message_event_t reply{};
        reply.response_type = XCB_CLIENT_MESSAGE;
        reply.format = 32;
        reply.window = question.asker;
        reply.type = m_atom;
        reply.data.data32[0] = question.stamp;
        reply.data.data32[1] = question.asked;
        x->sendEvent(x->connection, 0, question.asker, XCB_EVENT_MASK_NO_EVENT,
                     reinterpret_cast<const char *>(&reply));
    }
    m_owed.clear();
    x->flush(x->connection);
}

}  // namespace gui::platform

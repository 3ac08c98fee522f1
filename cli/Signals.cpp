#include "Signals.h"

#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <unistd.h>

namespace arif {

namespace {

volatile std::sig_atomic_t g_received = 0;
sigset_t g_stopSignals;
sigset_t g_startMask;  // the mask the program started with: the one to wait and write with
bool g_installed = false;

void onStopSignal(int signal) { g_received = signal; }

}  // namespace

void StopSignals::install()
{
    sigemptyset(&g_stopSignals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a read or write it interrupts returns, and the loop looks at the flag.
        action.sa_flags = SA_RESETHAND;
        sigaction(signal, &action, nullptr);
        sigaddset(&g_stopSignals, signal);
    }
    sigprocmask(SIG_BLOCK, &g_stopSignals, &g_startMask);
    g_installed = true;
}

int StopSignals::received() { return g_received; }

bool StopSignals::waitForInput(int fd)
{
    if (!g_installed)
        return true;
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1 && (flags & O_NONBLOCK) != 0)
        return g_received == 0;
    for (;;) {
        if (g_received != 0)
            return false;
        struct pollfd input {fd, POLLIN, 0};
        // Readable, at its end, in error or not open: in every case the read says which.
        if (ppoll(&input, 1, nullptr, &g_startMask) >= 0)
            return true;
        if (errno != EINTR)
            return true;
    }
}

void StopSignals::allow()
{
    if (g_installed)
        sigprocmask(SIG_SETMASK, &g_startMask, nullptr);
}

void StopSignals::hold()
{
    if (g_installed)
        sigprocmask(SIG_BLOCK, &g_stopSignals, nullptr);
}

void StopSignals::endByReceivedSignal()
{
    const int signal = g_received;
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);  // not reached: the default action of the three ends the program
}

}  // namespace arif

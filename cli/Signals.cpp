#include "cli/Signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace arif {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t g_received = 0;
sigset_t g_stopSignals;  // those of them that are caught
sigset_t g_startMask;  // the mask the program started with: the one to wait and write with
bool g_installed = false;

void onStopSignal(int signal)
{
    // The first one is noted; from now on any of them ends the program at once.
    if (g_received == 0)
        g_received = signal;
    for (const int caught : kStopSignals) {
        if (sigismember(&g_stopSignals, caught) == 1)
            std::signal(caught, SIG_DFL);
    }
}

}  // namespace

void StopSignals::install()
{
    sigemptyset(&g_stopSignals);
    for (const int signal : kStopSignals) {
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a read or write it interrupts returns, and the loop looks at the flag.
        action.sa_flags = 0;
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
        struct pollfd input {
            fd, POLLIN, 0
        };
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

#pragma once
// Ending batch mode on SIGINT, SIGTERM or SIGHUP without a half answer: the handler only notes
// the signal; the batch loop sees it between reads, writes out the whole answers made so far
// and then ends by the same signal, so that the shell sees what it expects.
//
// The three signals are blocked only from the loop's look at the note to the end of its read;
// ppoll unblocks them atomically while it waits for input, so that a signal can never slip in
// between the look and the wait. Work and writes run with them unblocked, so that a reader that
// does not read cannot make the program deaf to them. The first signal puts the default action
// back for all three: a second one ends the program at once.
namespace arif {

class StopSignals {
public:
    // Catches those of the three signals that are not ignored (a signal ignored when the
    // program started, as nohup does with SIGHUP, stays ignored) and blocks them.
    static void install();

    // The signal that came, or 0.
    static int received();

    // Waits until fd can be read without blocking, with the signals unblocked; false when a
    // signal came first. A descriptor in non-blocking mode is not waited for.
    static bool waitForInput(int fd);

    // Unblocks or blocks the three signals around writing and working.
    static void allow();
    static void hold();

    // Ends the program by the signal that came: its default action, at once.
    [[noreturn]] static void endByReceivedSignal();
};

}  // namespace arif

#pragma once
// The evaluator's batch mode: one line "A<TAB>OP<TAB>B" in, one line out, "=<TAB>result",
// "!<TAB>message" (the failure's message, escaped) or "?<TAB>reason" for a line that is not of
// that form. It never stops at a bad line.
#include "core/DecimalSeparator.h"
#include "core/Evaluation.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace arif {

class BatchEvaluator {
public:
    // Answers with the given engine's arithmetic (the program's own: softwareEngine).
    BatchEvaluator(const Engine &engine, const DecimalSeparator &separator)
        : m_engine(&engine), m_separator(separator)
    {
    }

    // Appends the answer to one line (without its "\n") to out, with its "\n".
    void processLine(std::string_view line, std::string &out);

    // The longest line answered, in bytes without its "\n". A longer one is answered with
    // "?<TAB>line longer than 1048576 bytes" and skipped as it is read, never held in memory.
    static constexpr std::size_t kMaxLine = std::size_t(1) << 20;

    // How a run ended early: the errno values of the read and of the write that failed (0 for
    // none), whether memory ran out, the signal that stopped it (0 for none).
    struct StreamErrors {
        int reading = 0;
        int writing = 0;
        bool outOfMemory = false;
        int signal = 0;
        bool any() const { return reading != 0 || writing != 0 || outOfMemory; }
    };

    // Reads lines from inFd until its end and writes the answers to outFd, in large blocks
    // unless lineBuffered. A failed read ends the input: the lines read whole until then are
    // still answered, a line it cut off is not. A failed write ends the run. When memory runs
    // out, or a stop signal (StopSignals) comes, the answers made until then are written, whole
    // lines only, and the run ends.
    StreamErrors run(int inFd, int outFd, bool lineBuffered);

private:
    const Engine *m_engine;
    DecimalSeparator m_separator;
    std::string m_first;
    std::string m_second;
};

}  // namespace arif

#pragma once
// The evaluator's batch mode: one line "A<TAB>OP<TAB>B" in, one line out, "=<TAB>result",
// "!<TAB>message" (the failure's message, escaped) or "?<TAB>reason" for a line that is not of
// that form. It never stops at a bad line.
#include "DecimalSeparator.h"

#include <string>
#include <string_view>

namespace arif {

class BatchEvaluator {
public:
    explicit BatchEvaluator(const DecimalSeparator &separator) : m_separator(separator) {}

    // Appends the answer to one line (without its "\n") to out, with its "\n".
    void processLine(std::string_view line, std::string &out);

    // Reads lines from inFd until its end and writes the answers to outFd, in large blocks
    // unless lineBuffered. Returns false when writing fails.
    bool run(int inFd, int outFd, bool lineBuffered);

private:
    DecimalSeparator m_separator;
    std::string m_first;
    std::string m_second;
};

}  // namespace arif

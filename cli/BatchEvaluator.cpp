#include "cli/BatchEvaluator.h"

#include "cli/Escapes.h"
#include "cli/Output.h"
#include "cli/Signals.h"
#include "core/Arithmetic.h"
#include "core/Evaluation.h"

#include <cerrno>
#include <new>
#include <unistd.h>

namespace arif {

namespace {
constexpr std::size_t kBlock = 1 << 16;

// A field as it stands when it has no backslash, else decoded into storage.
bool field(std::string_view raw, std::string &storage, std::string_view *value)
{
    if (raw.find('\\') == std::string_view::npos) {
        *value = raw;
        return true;
    }
    if (!decodeEscapes(raw, &storage))
        return false;
    *value = storage;
    return true;
}

}  // namespace

void BatchEvaluator::processLine(std::string_view line, std::string &out)
{
    // One pass finds the tabs and notes whether any field may hold an escape: the lines are
    // short, and a search per tab and per field cost more than the pass.
    std::size_t tabs[2] = {0, 0};
    std::size_t tabCount = 0;
    bool backslash = false;
    for (std::size_t k = 0; k < line.size(); ++k) {
        if (line[k] == '\t') {
            if (tabCount < 2)
                tabs[tabCount] = k;
            ++tabCount;
        } else if (line[k] == '\\') {
            backslash = true;
        }
    }
    if (tabCount != 2) {
        out += "?\texpected 3 tab-separated fields, found ";
        out += std::to_string(tabCount + 1);
        out += '\n';
        return;
    }
    const std::size_t tab1 = tabs[0];
    const std::size_t tab2 = tabs[1];
    const std::string_view rawFirst = line.substr(0, tab1);
    const std::string_view symbol = line.substr(tab1 + 1, tab2 - tab1 - 1);
    const std::string_view rawSecond = line.substr(tab2 + 1);

    Operation operation;
    if (!operationFromSymbol(symbol, &operation)) {
        out += "?\tunknown operation '";
        appendEscaped(symbol, out);
        out += "', expected one of + - * /\n";
        return;
    }
    std::string_view first = rawFirst;
    std::string_view second = rawSecond;
    if (backslash && !field(rawFirst, m_first, &first)) {
        out += "?\tbad escape in the first operand\n";
        return;
    }
    if (backslash && !field(rawSecond, m_second, &second)) {
        out += "?\tbad escape in the second operand\n";
        return;
    }

    Evaluation evaluation(*m_engine);
    std::string_view failedText;
    const FailureKind failure = evaluation.run(operation, first, second, m_separator, &failedText);
    if (failure == FailureKind::None) {
        char text[32];
        out += "=\t";
        out.append(text, evaluation.formatResult(m_separator, text));
        out += '\n';
        return;
    }
    out += "!\t";
    appendEscaped(failureMessage(failure, failedText), out);
    out += '\n';
}

BatchEvaluator::StreamErrors BatchEvaluator::run(int inFd, int outFd, bool lineBuffered)
{
    StreamErrors errors;
    std::string out;
    std::string pending;  // the start of a line that a read cut off
    bool skipping = false;  // in a line longer than kMaxLine, up to its "\n"
    bool stopped = false;  // a stop signal came before the input ended
    const auto answerTooLong = [&out] {
        out += "?\tline longer than ";
        out += std::to_string(kMaxLine);
        out += " bytes\n";
    };
    char buffer[kBlock];
    try {
        out.reserve(kBlock * 2);
        for (;;) {
            if (!StopSignals::waitForInput(inFd)) {
                stopped = true;
                break;
            }
            const ssize_t got = ::read(inFd, buffer, sizeof buffer);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                errors.reading = errno;
                pending.clear();  // its end may have been lost
                skipping = false;
                break;
            }
            if (got == 0)
                break;
            StopSignals::allow();
            std::string_view chunk(buffer, static_cast<std::size_t>(got));
            for (;;) {
                const std::size_t end = chunk.find('\n');
                const std::size_t part = end == std::string_view::npos ? chunk.size() : end;
                if (!skipping && pending.size() + part > kMaxLine) {
                    skipping = true;
                    pending.clear();
                }
                if (end == std::string_view::npos) {
                    if (!skipping)
                        pending.append(chunk);
                    break;
                }
                if (skipping) {
                    answerTooLong();
                    skipping = false;
                } else if (pending.empty()) {
                    processLine(chunk.substr(0, end), out);
                } else {
                    pending.append(chunk.substr(0, end));
                    processLine(pending, out);
                    pending.clear();
                }
                chunk.remove_prefix(end + 1);
                if (lineBuffered || out.size() >= kBlock) {
                    errors.writing = writeAll(outFd, out);
                    if (errors.writing != 0)
                        return errors;
                    out.clear();
                }
            }
            StopSignals::hold();
        }
        // A last line without its "\n" is still a line, unless a signal cut the input short.
        if (!stopped) {
            if (skipping)
                answerTooLong();
            else if (!pending.empty())
                processLine(pending, out);
        }
    } catch (const std::bad_alloc &) {
        // Keep the whole answers only: an answer is cut where the allocation failed.
        out.resize(out.rfind('\n') + 1);
        errors.outOfMemory = true;
    }
    StopSignals::allow();
    errors.writing = writeAll(outFd, out);
    errors.signal = StopSignals::received();
    return errors;
}

}  // namespace arif

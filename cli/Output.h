#pragma once
// Writing the evaluator's output with write(2), so that every failure is seen with its cause.
#include <string_view>

namespace arif {

// Writes all of data to fd, going on after short writes and interruptions. Returns 0, or the
// errno of the write that failed.
int writeAll(int fd, std::string_view data);

}  // namespace arif

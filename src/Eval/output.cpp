// output.cpp: the buffer of standard output, when it is written, and its
// failures.
#include "Eval/output.h"

#include <limits.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>

#include "Error/error.h"
#include "Eval/interrupt.h"

namespace {

// ------------------------------------------------------------------- policy

// Output that waits longer is written at the next check.
constexpr std::int64_t longest_wait = 50'000'000;   // nanoseconds
// Evaluation steps from one look at the clock to the next: a step takes well
// under a microsecond, and the look at a coarse clock about as long.
constexpr int steps_between_checks = 1024;

// A clock of a few milliseconds' resolution, which the kernel gives without
// a system call.
std::int64_t coarse_now() {
#ifdef CLOCK_MONOTONIC_COARSE
    const clockid_t clock = CLOCK_MONOTONIC_COARSE;
#else
    const clockid_t clock = CLOCK_MONOTONIC;
#endif
    timespec now;
    clock_gettime(clock, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The error of the first write that failed; 0 while none has. A signal
// handler reads it.
std::atomic<int> write_error{0};
static_assert(std::atomic<int>::is_always_lock_free);

// After a failure nothing more is written: the program is ending.
bool write_all(const char* data, std::size_t size) {
    while (size > 0 && write_error.load(std::memory_order_relaxed) == 0) {
        const ssize_t written = write(STDOUT_FILENO, data, size);
        if (written > 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno != EINTR) {
            write_error.store(errno, std::memory_order_relaxed);
            stop_evaluation();
        }
    }
    return write_error.load(std::memory_order_relaxed) == 0;
}

// ------------------------------------------------------------------- buffer

class Output_buffer : public std::streambuf {
public:
    explicit Output_buffer(bool at_terminal) : lines_at_once(at_terminal) { setp(space, space + sizeof space); }

    bool show() { return write_out(); }

    void show_if_late() {
        if (pptr() == pbase())
            return;
        const std::int64_t now = coarse_now();
        if (waiting_since == 0)
            waiting_since = now;   // written without a line end since the last check
        else if (now - waiting_since > longest_wait)
            write_out();
    }

    // The bytes below the mark stay as they are until the buffer is written
    // out, which clears the mark first; a handler that interrupts the
    // writing then writes none of them again. Only the interpreter's thread
    // changes the buffer, and only a handler on that thread calls this.
    void show_before_dying() noexcept {
        const int size = line_end_mark.exchange(0, std::memory_order_relaxed);
        const char* data = space;
        for (int left = size; left > 0 && write_error.load(std::memory_order_relaxed) == 0;) {
            pollfd out{STDOUT_FILENO, POLLOUT, 0};
            if (poll(&out, 1, 0) != 1 || (out.revents & POLLOUT) == 0)
                return;
            const ssize_t written = write(STDOUT_FILENO, data, static_cast<std::size_t>(std::min(left, PIPE_BUF)));
            if (written <= 0)
                return;
            data += written;
            left -= static_cast<int>(written);
        }
    }

protected:
    int_type overflow(int_type c) override {
        if (!write_out())
            return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }

    // What does not fit goes out with the buffer; a block as large as the
    // buffer goes out directly, without a copy.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (n <= epptr() - pptr()) {
            std::memcpy(pptr(), s, static_cast<std::size_t>(n));
            pbump(static_cast<int>(n));
            return n;
        }
        if (!write_out())
            return 0;
        if (n >= static_cast<std::streamsize>(sizeof space))
            return write_all(s, static_cast<std::size_t>(n)) ? n : 0;
        std::memcpy(pptr(), s, static_cast<std::size_t>(n));
        pbump(static_cast<int>(n));
        return n;
    }

    // A line end: at a terminal what waits goes out; elsewhere the end is
    // noted, and when the bytes began to wait.
    int sync() override {
        if (lines_at_once)
            return write_out() ? 0 : -1;
        line_end_mark.store(static_cast<int>(pptr() - pbase()), std::memory_order_relaxed);
        if (waiting_since == 0)
            waiting_since = coarse_now();
        return write_error.load(std::memory_order_relaxed) == 0 ? 0 : -1;
    }

private:
    char space[1 << 16];
    const bool lines_at_once;
    // Where the last line end left the bytes waiting; read by a handler.
    std::atomic<int> line_end_mark{0};
    // When the bytes waiting began to; 0 while none wait.
    std::int64_t waiting_since = 0;

    bool write_out() {
        const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
        line_end_mark.store(0, std::memory_order_relaxed);
        waiting_since = 0;
        setp(space, space + sizeof space);
        return write_all(space, size);
    }
};

// Tied to standard error and the log stream: before they write, what
// standard output's own tie holds (a prompt the line editor has not shown)
// and then what it waits with goes out.
class Standard_error_guard : public std::streambuf {
protected:
    int sync() override {
        if (std::ostream* tied = std::cout.tie())
            tied->flush();
        show_output();
        return 0;
    }
};

// The buffer, once in place. Never destroyed: the standard streams flush it
// up to the very end of the program, after the destruction of static
// objects. A signal handler reads the pointer.
std::atomic<Output_buffer*> the_buffer{nullptr};

}  // namespace

// -------------------------------------------------------------- interface

int output_steps_until_check = steps_between_checks;

void use_output_buffer() {
    Output_buffer* buffer = new Output_buffer(isatty(STDOUT_FILENO) == 1);
    std::cout.rdbuf(buffer);
    the_buffer.store(buffer, std::memory_order_relaxed);
    static std::ostream* const guard = new std::ostream(new Standard_error_guard);
    std::cerr.tie(guard);
    std::clog.tie(guard);
    std::atexit(show_output);
}

void show_output() {
    if (Output_buffer* buffer = the_buffer.load(std::memory_order_relaxed))
        buffer->show();
}

void show_output_before_dying() {
    if (Output_buffer* buffer = the_buffer.load(std::memory_order_relaxed))
        buffer->show_before_dying();
}

void show_output_if_late() {
    output_steps_until_check = steps_between_checks;
    if (Output_buffer* buffer = the_buffer.load(std::memory_order_relaxed))
        buffer->show_if_late();
}

void check_output() {
    if (const int error = write_error.load(std::memory_order_relaxed))
        throw Output_exception(error);
}

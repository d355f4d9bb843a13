// output.cpp: the buffer of standard output and its failures.
#include "Eval/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <streambuf>

#include "Error/error.h"
#include "Eval/interrupt.h"

namespace {

// The error of the first write that failed; 0 while none has.
int write_error = 0;

class Output_buffer : public std::streambuf {
public:
    Output_buffer() { setp(space, space + sizeof space); }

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

    int sync() override { return write_out() ? 0 : -1; }

private:
    char space[1 << 16];

    bool write_out() {
        const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
        setp(space, space + sizeof space);
        return write_all(space, size);
    }

    // After a failure nothing more is written: the program is ending.
    static bool write_all(const char* data, std::size_t size) {
        while (size > 0 && write_error == 0) {
            const ssize_t written = write(STDOUT_FILENO, data, size);
            if (written > 0) {
                data += written;
                size -= static_cast<std::size_t>(written);
            } else if (written < 0 && errno != EINTR) {
                write_error = errno;
                stop_evaluation();
            }
        }
        return write_error == 0;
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
// objects.
Output_buffer* the_buffer = nullptr;

}  // namespace

void use_output_buffer() {
    the_buffer = new Output_buffer;
    std::cout.rdbuf(the_buffer);
    static std::ostream* const guard = new std::ostream(new Standard_error_guard);
    std::cerr.tie(guard);
    std::clog.tie(guard);
}

void show_output() {
    if (the_buffer)
        the_buffer->pubsync();
}

void check_output() {
    if (write_error != 0)
        throw Output_exception(write_error);
}

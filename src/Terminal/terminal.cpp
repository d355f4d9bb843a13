// terminal.cpp: the lines of a terminal, edited with libedit when it is built
// in, can be loaded and standard output is a terminal as well, read plainly
// otherwise.
#include "Terminal/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>

#ifdef LISP_LINE_EDITING
#include <dlfcn.h>
#include <editline/readline.h>
#include <sys/stat.h>

#include <atomic>
#include <clocale>
#include <csignal>
#include <cwchar>
#include <deque>
#include <set>
#include <streambuf>
#include <vector>

#endif

#include "Error/error.h"
#include "Eval/interrupt.h"
#include "Library/library.h"
#include "Reader/read.h"
#include "Terminal/history.h"

namespace {

enum class Outcome { done, interrupted, ended, failed };

bool reading_terminal = false;
bool input_ended = false;

// The line read and not yet handed to the scanner, its line feed included.
std::string line;
std::size_t handed_out = 0;

// ------------------------------------------------------- lines read plainly

// Called when the wait for input is woken up by something else than Ctrl-C.
void (*after_wake_up)() = nullptr;

// Waits until standard input has something to read or Ctrl-C is pressed.
Outcome wait_for_input() {
    pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {interrupt_descriptor(), POLLIN, 0}};
    for (;;) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return Outcome::done;  // the read that follows reports the failure
        }
        if (watched[1].revents != 0) {
            if (take_interrupt())
                return Outcome::interrupted;
            if (after_wake_up)
                after_wake_up();
        }
        if (watched[0].revents != 0)
            return Outcome::done;
    }
}

Outcome read_byte(char& byte) {
    for (;;) {
        if (wait_for_input() == Outcome::interrupted)
            return Outcome::interrupted;
        const ssize_t count = read(STDIN_FILENO, &byte, 1);
        if (count > 0)
            return Outcome::done;
        if (count == 0)
            return Outcome::ended;
        if (errno != EINTR)
            return Outcome::failed;
    }
}

// Reads byte by byte up to a line feed, so that nothing beyond the line is
// taken from the terminal. At the end of input the bytes of an unfinished
// line are kept.
Outcome read_plain_line() {
    line.clear();
    for (;;) {
        char byte;
        const Outcome outcome = read_byte(byte);
        if (outcome != Outcome::done)
            return outcome;
        line += byte;
        if (byte == '\n')
            return Outcome::done;
    }
}


#ifdef LISP_LINE_EDITING

// ------------------------------------------- the editor, loaded when needed

// libedit is loaded when a terminal is about to be edited, not when the
// program starts: reading files and pipes does without the loading of it
// and of the libraries it needs, and a terminal is read unedited where it
// is not installed. Its functions and variables are reached through these.
struct Editor {
    decltype(&::readline) readline;
    decltype(&::add_history) add_history;
    decltype(&::using_history) using_history;
    decltype(&::stifle_history) stifle_history;
    decltype(&::rl_filename_completion_function) filename_completion;
    decltype(&::rl_initialize) initialize;
    decltype(&::rl_forced_update_display) forced_update_display;
    decltype(&::rl_completion_matches) completion_matches;
    decltype(&::rl_line_buffer) line_buffer;
    decltype(&::rl_attempted_completion_over) attempted_completion_over;
    decltype(&::rl_completion_append_character) completion_append_character;
    decltype(&::rl_getc_function) getc_function;
    decltype(&::rl_catch_signals) catch_signals;
    decltype(&::rl_basic_word_break_characters) basic_word_break_characters;
    decltype(&::rl_attempted_completion_function) attempted_completion_function;
};

Editor editor;

template <class Address>
bool find_in(void* library, const char* name, Address& address) {
    address = reinterpret_cast<Address>(dlsym(library, name));
    return address != nullptr;
}

bool load_editor() {
    void* library = dlopen(LISP_LIBEDIT_SONAME, RTLD_NOW | RTLD_LOCAL);
    return library && find_in(library, "readline", editor.readline) &&
           find_in(library, "add_history", editor.add_history) &&
           find_in(library, "using_history", editor.using_history) &&
           find_in(library, "stifle_history", editor.stifle_history) &&
           find_in(library, "rl_filename_completion_function", editor.filename_completion) &&
           find_in(library, "rl_initialize", editor.initialize) &&
           find_in(library, "rl_forced_update_display", editor.forced_update_display) &&
           find_in(library, "rl_completion_matches", editor.completion_matches) &&
           find_in(library, "rl_line_buffer", editor.line_buffer) &&
           find_in(library, "rl_attempted_completion_over", editor.attempted_completion_over) &&
           find_in(library, "rl_completion_append_character", editor.completion_append_character) &&
           find_in(library, "rl_getc_function", editor.getc_function) &&
           find_in(library, "rl_catch_signals", editor.catch_signals) &&
           find_in(library, "rl_basic_word_break_characters", editor.basic_word_break_characters) &&
           find_in(library, "rl_attempted_completion_function", editor.attempted_completion_function);
}

bool editing = false;

// ------------------------------------------------------- the waiting prompt

// The loop's prompt, handed to the editor and not yet shown.
std::string waiting_prompt;

// Tied to standard output, this buffer is flushed before anything is
// written on it, and on standard error (Eval/output.h): it then writes the
// waiting prompt first, as the loop would have written it.
class Waiting_prompt_buffer : public std::streambuf {
protected:
    int sync() override {
        if (!waiting_prompt.empty()) {
            std::streambuf* out = std::cout.rdbuf();
            out->sputn(waiting_prompt.data(), static_cast<std::streamsize>(waiting_prompt.size()));
            out->pubsync();
            waiting_prompt.clear();
        }
        return 0;
    }
};

// Never destroyed: the standard streams flush their tie up to the very end
// of the program, after the destruction of static objects.
std::ostream& waiting_prompt_stream() {
    static std::ostream* const stream = new std::ostream(new Waiting_prompt_buffer);
    return *stream;
}

// --------------------------------------------------------------------- keys

// How the last key read ended the line, when it did.
Outcome key_outcome = Outcome::done;

// A byte that begins no character of the terminal's encoding is handed to
// libedit as a character of a private range, and the line it returns has
// the byte back in its place: the scanner sees every byte typed, as without
// the editor, and reports those that begin no token. Only a line in which
// such a byte was typed is searched for them, so that the characters of
// that range, which no keyboard makes, are otherwise read as typed.
constexpr std::uint32_t first_byte_key = 0x10FE00;   // plus the byte's value
bool byte_keys_given = false;

// Bytes read that follow such a byte in a sequence that proved invalid: they
// are decoded again, as the start of the next character.
std::deque<char> bytes_to_decode;

Outcome next_byte(char& byte) {
    if (bytes_to_decode.empty())
        return read_byte(byte);
    byte = bytes_to_decode.front();
    bytes_to_decode.pop_front();
    return Outcome::done;
}

// Ctrl-C first takes the cursor to the end of the line, with the emacs key
// Ctrl-E, so that the "^C" written after the line does not cover its text;
// the key read after that is the end of the line.
constexpr int move_to_end_key = 0x05;
bool ending_interrupted_line = false;

// libedit reads the keys through this: it waits for a key or Ctrl-C and
// decodes the multibyte characters of the terminal's encoding. EOF ends the
// line being edited.
int read_key(FILE*) {
    if (ending_interrupted_line) {
        ending_interrupted_line = false;
        key_outcome = Outcome::interrupted;
        return EOF;
    }
    std::mbstate_t state{};
    std::string sequence;
    for (;;) {
        char byte;
        key_outcome = next_byte(byte);
        if (key_outcome == Outcome::interrupted) {
            ending_interrupted_line = true;
            return move_to_end_key;
        }
        if (key_outcome != Outcome::done)
            return EOF;
        sequence += byte;
        wchar_t key;
        const std::size_t used = std::mbrtowc(&key, &byte, 1, &state);
        if (used == static_cast<std::size_t>(-2))
            continue;  // the character goes on in the next byte
        if (used == static_cast<std::size_t>(-1)) {
            bytes_to_decode.insert(bytes_to_decode.begin(), sequence.begin() + 1, sequence.end());
            byte_keys_given = true;
            return static_cast<int>(first_byte_key + static_cast<unsigned char>(sequence[0]));
        }
        return static_cast<int>(key);
    }
}

// A stop and a resumption of the program leave the screen to others (the
// shell) between them: once resumed, and once the editor has set the
// terminal back, the line being edited is drawn again where the cursor is.
// The signal may reach any thread: it wakes the wait for a key up.
std::atomic<bool> resumed{false};

void note_resumption(int) {
    resumed = true;
    wake_input_wait();
}

void draw_line_again_if_resumed() {
    if (resumed.exchange(false))
        editor.forced_update_display();
}

// libedit catches the signal while it edits a line, sets the terminal back,
// and passes it on to this handler.
void watch_resumptions() {
    struct sigaction action {};
    action.sa_handler = note_resumption;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &action, nullptr);
}

// ---------------------------------------------------------- the line edited

// The bytes of a line that libedit returns, in the terminal's encoding, with
// the characters that stand for bytes replaced by those bytes.
std::string bytes_of_line(const char* typed) {
    std::string bytes;
    std::mbstate_t state{};
    const char* const end = typed + std::strlen(typed);
    while (typed != end) {
        wchar_t c;
        const std::size_t used = std::mbrtowc(&c, typed, static_cast<std::size_t>(end - typed), &state);
        if (used == 0 || used > static_cast<std::size_t>(end - typed))
            return bytes.append(typed, end);  // not libedit's encoding: kept as it is
        const auto code = static_cast<std::uint32_t>(c);
        if (code >= first_byte_key && code < first_byte_key + 256)
            bytes += static_cast<char>(code - first_byte_key);
        else
            bytes.append(typed, used);
        typed += used;
    }
    return bytes;
}

// Ctrl-D typed while the last form was handled, the terminal set as usual
// between two lines edited, left the end of input there, with nothing
// before it: the terminal has a line of no characters to read. It ends the
// input as it does without the editor, which would take it for a key; the
// prompt is shown first, as the editor would have shown it.
bool take_end_of_input_typed_ahead(const std::string& prompt) {
    pollfd watched = {STDIN_FILENO, POLLIN, 0};
    int characters = 0;
    if (poll(&watched, 1, 0) <= 0 || ioctl(STDIN_FILENO, FIONREAD, &characters) != 0 || characters != 0)
        return false;
    char byte;
    const ssize_t count = read(STDIN_FILENO, &byte, 1);
    if (count == 1)
        bytes_to_decode.push_back(byte);  // typed since: the editor's
    if (count != 0)
        return false;
    std::cout << prompt << std::flush;
    return true;
}

Outcome edit_line(const std::string& prompt) {
    key_outcome = Outcome::done;
    bytes_to_decode.clear();
    byte_keys_given = false;
    ending_interrupted_line = false;
    if (take_end_of_input_typed_ahead(prompt))
        return Outcome::ended;
    resumed = false;
    after_wake_up = draw_line_again_if_resumed;
    char* typed = editor.readline(prompt.c_str());
    after_wake_up = nullptr;
    if (typed == nullptr)
        return key_outcome == Outcome::done ? Outcome::ended : key_outcome;
    if (std::strspn(typed, " \t") != std::strlen(typed)) {
        editor.add_history(typed);
        keep_in_history_file(typed);
    }
    line = byte_keys_given ? bytes_of_line(typed) : typed;
    std::free(typed);
    line += '\n';
    return Outcome::done;
}

// The lines that continue an unfinished form show a marker, drawn by the
// editor only: "... ", then two blanks for each list open beyond the first,
// up to a bound. The loop never writes it, so the text of the session stays
// as without the editor.
std::string continuation_marker(int depth) {
    constexpr int deepest_shown = 16;
    if (depth == 0)
        return std::string();
    return "... " + std::string(2 * static_cast<std::size_t>(std::min(depth, deepest_shown) - 1), ' ');
}

// The first line of a form is edited behind the loop's prompt, the lines
// that continue it behind the marker. The editor does not show a Ctrl-C: its
// ^C is written here.
Outcome read_edited_line(Form_read form) {
    const std::string prompt = waiting_prompt.empty() ? continuation_marker(form.depth) : waiting_prompt;
    waiting_prompt.clear();
    const Outcome outcome = edit_line(prompt);
    if (outcome == Outcome::interrupted)
        std::cout << "^C";
    // The editor shows Ctrl-D as ^D: what follows the end of an unfinished
    // form, its syntax error, goes below.
    if (outcome == Outcome::ended && form.begun)
        std::cout << std::endl;
    return outcome;
}

// --------------------------------------------------------------- completion

// Completion: the names handed over with the last prompt that the dialect
// reads as symbols (a function may be named by a string).
Completion_names completion_names;

// A letter, then letters and digits, and in dialect q one "!" or "?" at the
// end; or one operator character or "?".
bool symbol_of_dialect(const std::string& name) {
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (name.size() == 1 && std::strchr("-+*/<=>._?", name[0]))
        return true;
    if (name.empty() || !letter(name[0]))
        return false;
    std::size_t end = name.size();
#ifdef DIALECT_Q
    if (name.back() == '!' || name.back() == '?')
        --end;
#endif
    return std::all_of(name.begin() + 1, name.begin() + static_cast<std::ptrdiff_t>(end),
                       [&](char c) { return letter(c) || digit(c); });
}

std::vector<std::string> names_starting_with(const std::string& prefix) {
    std::set<std::string> names;
    if (completion_names)
        for (std::string& name : completion_names())
            if (symbol_of_dialect(name))
                names.insert(std::move(name));
    std::vector<std::string> matches;
    for (const std::string& name : names)
        if (name.compare(0, prefix.size(), prefix) == 0)
            matches.push_back(name);
    return matches;
}

// libedit asks for the matches one at a time; state 0 begins a new word.
char* next_completion(const char* text, int state) {
    static std::vector<std::string> matches;
    static std::size_t next = 0;
    if (state == 0) {
        matches = names_starting_with(text);
        next = 0;
    }
    if (next == matches.size())
        return nullptr;
    return strdup(matches[next++].c_str());
}

bool is_folder(const char* path) {
    struct stat status;
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

// Inside a string, such as the file name of a load directive, file names: a
// complete one closes the string, and a folder's name gets its "/", so that
// the string stays open for a name in it.
char** complete(const char* text, int start, int) {
    const char* typed = *editor.line_buffer;
    const bool in_string = std::count(typed, typed + start, '"') % 2 == 1;
    *editor.attempted_completion_over = 1;
    *editor.completion_append_character = ' ';
    if (!in_string)
        return editor.completion_matches(text, next_completion);
    // The first entry is what replaces the text; one match follows it.
    char** matches = editor.completion_matches(text, editor.filename_completion);
    const char* only = matches && matches[0] && matches[1] && !matches[2] ? matches[1] : nullptr;
    if (!only)
        *editor.completion_append_character = '\0';
    else if (is_folder(only))
        *editor.completion_append_character = only[0] && only[std::strlen(only) - 1] == '/' ? '\0' : '/';
    else
        *editor.completion_append_character = '"';
    return matches;
}

// ------------------------------------------------------ starting the editor

// libedit decodes keys in the character encoding of the locale; without
// one, the usual encoding of terminals is taken.
void use_terminal_encoding() {
    const char* name = std::setlocale(LC_CTYPE, "");
    if (name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

// While it edits a line, libedit catches the signals that stop, resume or
// resize the terminal, to set it back and redraw; it passes SIGINT on to the
// program's handler.
void start_editor() {
    if (!load_editor())
        return;
    use_terminal_encoding();
    watch_resumptions();
    *editor.getc_function = read_key;
    *editor.catch_signals = 1;
    *editor.basic_word_break_characters = " \t\n\"();";
    *editor.attempted_completion_function = complete;
    editor.using_history();
    editor.stifle_history(static_cast<int>(history_size));
    if (editor.initialize() != 0)
        return;
    start_history(editor.add_history);
    std::cout.tie(&waiting_prompt_stream());
    editing = true;
}

#endif

#ifdef __EMSCRIPTEN__

// ----------------------------------------------------- the web page's lines

// In a web page the terminal is the page's input line: its host hands over
// each line entered there.
extern "C" int read_page_input(char* buf, int size);

// At the end of input the bytes of an unfinished line are kept.
Outcome read_page_line() {
    line.clear();
    char bytes[4096];
    int count;
    while ((count = read_page_input(bytes, sizeof bytes)) > 0) {
        line.append(bytes, static_cast<std::size_t>(count));
        if (line.back() == '\n')
            return Outcome::done;
    }
    return Outcome::ended;
}

#endif

// -------------------------------------------------- the source of the lines

// A Ctrl-C pressed after the last form ended and before the line is asked
// for discards that line too: the terminal has thrown away what was typed.
Outcome read_line([[maybe_unused]] Form_read form) {
#ifdef __EMSCRIPTEN__
    return read_page_line();
#endif
#ifdef LISP_LINE_EDITING
    if (editing)
        return read_edited_line(form);
#endif
    return read_plain_line();
}

}  // namespace

void start_terminal() {
    reading_terminal = true;
    read_stdin_from_terminal();
#ifdef LISP_LINE_EDITING
    if (isatty(STDOUT_FILENO))
        start_editor();
#endif
}

bool terminal_reads_stdin() { return reading_terminal; }

// ---------------------------------------------- the lines the reader reads

// Copies into buf at most max_size bytes of the next line, its line feed
// included, reading a line when the previous one has been handed out. A
// Ctrl-C while a line is read raises an Abandon_exception without a
// message: the form being read is dropped.
int read_terminal_line(char* buf, int max_size, Form_read form) {
    if (handed_out == line.size()) {
        line.clear();
        handed_out = 0;
        if (input_ended)
            return 0;
        const Outcome outcome = read_line(form);
        if (outcome == Outcome::failed)
            return -1;
        if (outcome == Outcome::interrupted)
            throw Abandon_exception("");
        input_ended = outcome == Outcome::ended;
    }
    const std::size_t count = std::min(line.size() - handed_out, static_cast<std::size_t>(max_size));
    std::memcpy(buf, line.data() + handed_out, count);
    handed_out += count;
    return static_cast<int>(count);
}

// A past end of input is forgotten too, so that the terminal is read again.
void discard_terminal_line() {
    line.clear();
    handed_out = 0;
    input_ended = false;
#ifdef LISP_LINE_EDITING
    bytes_to_decode.clear();
#endif
}

// A Ctrl-C ends the reading of a file too, at its next block.
void after_read_at_terminal() { check_interrupt_elsewhere(); }

void write_prompt(const char* prompt, [[maybe_unused]] const Completion_names& names) {
    std::cout << '\n';
#ifdef LISP_LINE_EDITING
    completion_names = names;
    if (editing) {
        std::cout.flush();   // the line end is shown before the editor draws
        waiting_prompt = prompt;
        return;
    }
#endif
    // The line end and the prompt are shown at once when the terminal is
    // read; otherwise before the next read of input, or with the echo's line
    // end: nothing is computed in between, and a file of forms costs one
    // write less per form.
    print_text(std::cout, prompt);
    if (reading_terminal)
        std::cout.flush();
}

void discard_typed_ahead() {
    if (reading_terminal)
        tcflush(STDIN_FILENO, TCIFLUSH);
}

bool terminal_shows_interrupts() {
    termios settings;
    return isatty(STDOUT_FILENO) && tcgetattr(STDIN_FILENO, &settings) == 0 &&
           (settings.c_lflag & ECHO) != 0 && (settings.c_lflag & ECHOCTL) != 0;
}

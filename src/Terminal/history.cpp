// history.cpp: the file that keeps the lines entered at the editor between
// runs.
#include "Terminal/history.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

#ifdef DIALECT_Q
const char program_name[] = "repl-q";
#else
const char program_name[] = "repl-p";
#endif

std::string history_path;            // empty while no file is kept
std::size_t history_file_lines = 0;  // the lines the file holds

void stop_keeping_history(const std::string& path, int error) {
    std::cerr << program_name << ": history not kept: " << path << ": " << std::strerror(error) << std::endl;
    history_path.clear();
}

// The state folder, when the environment or the password database names
// one; a relative $XDG_STATE_HOME is ignored, as the convention asks.
std::string state_folder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return state;
    const char* home = std::getenv("HOME");
    if (!home || !home[0]) {
        const passwd* user = getpwuid(getuid());
        home = user ? user->pw_dir : nullptr;
    }
    return home && home[0] ? std::string(home) + "/.local/state" : std::string();
}

// Makes the folders of path that are missing, for the user alone.
bool make_folders_of(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        if (mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    return true;
}

std::vector<std::string> lines_of_history_file() {
    std::vector<std::string> lines;
    std::ifstream file(history_path);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// Writes the newest history_size lines to a new file, which then takes the
// place of the old one.
bool write_history_file(const std::vector<std::string>& lines) {
    const std::size_t first = lines.size() > history_size ? lines.size() - history_size : 0;
    const std::string temporary = history_path + ".new";
    const int descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return false;
    std::string text;
    for (std::size_t i = first; i < lines.size(); ++i)
        text += lines[i] + '\n';
    const bool written = write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (close(descriptor) != 0 || !written || rename(temporary.c_str(), history_path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    history_file_lines = lines.size() - first;
    return true;
}

}  // namespace

void start_history(Recall recall) {
    const std::string folder = state_folder();
    if (folder.empty())
        return;
    history_path = folder + "/" + program_name + "/history";
    if (!make_folders_of(history_path)) {
        stop_keeping_history(history_path, errno);
        return;
    }
    if (access(history_path.c_str(), F_OK) != 0)
        return;  // made by the first line entered
    if (access(history_path.c_str(), R_OK | W_OK) != 0) {
        stop_keeping_history(history_path, errno);
        return;
    }
    std::vector<std::string> lines = lines_of_history_file();
    history_file_lines = lines.size();
    if (lines.size() > history_size && !write_history_file(lines)) {
        stop_keeping_history(history_path, errno);
        return;
    }
    const std::size_t first = lines.size() > history_size ? lines.size() - history_size : 0;
    for (std::size_t i = first; i < lines.size(); ++i)
        recall(lines[i].c_str());
}

void keep_in_history_file(const char* typed) {
    if (history_path.empty())
        return;
    const std::string line = std::string(typed) + '\n';
    const int descriptor = open(history_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    bool kept = descriptor >= 0 && write(descriptor, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    int error = errno;
    if (descriptor >= 0 && close(descriptor) != 0 && kept) {
        kept = false;
        error = errno;
    }
    if (!kept)
        stop_keeping_history(history_path, error);
    else if (++history_file_lines > history_size && !write_history_file(lines_of_history_file()))
        stop_keeping_history(history_path, errno);
}

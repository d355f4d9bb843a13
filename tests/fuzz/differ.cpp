// differ.cpp: the differential check between the dialects. Generates
// programs in their common subset, runs each through repl-q and, translated,
// through repl-p, and compares what they write: apart from the prompt and the
// closing block of repl-p, and with the names that differ spelled alike, the
// two must write the same, on both streams, and end with the same status.
// A program that either runs past the time allowed is counted, not compared.
// A difference, or a sanitizer's report, leaves both texts and outputs in the
// artifacts folder and fails the run.
//   differ REPL_Q REPL_P SECONDS JOBS ARTIFACTS [SEED]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "forms.h"

namespace {

constexpr int seconds_per_program = 10;

struct Outcome {
    std::string out;
    std::string err;
    int status = 0;   // the exit status, or 128 and the signal
    bool timed_out = false;
};

std::string contents_of(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Runs program on the input file, its output going to files beside it.
Outcome run(const std::string& program, const std::string& input, const std::string& stem) {
    const std::string out = stem + ".out";
    const std::string err = stem + ".err";
    const pid_t pid = fork();
    if (pid == 0) {
        const int in_fd = open(input.c_str(), O_RDONLY);
        const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in_fd < 0 || out_fd < 0 || err_fd < 0)
            _exit(125);
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(126);
    }
    Outcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds_per_program);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            outcome.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = contents_of(out);
    outcome.err = contents_of(err);
    return outcome;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// What repl-p writes, with its prompt and closing block as repl-q has them.
std::string as_q_writes_it(std::string p_text) {
    replace_all(p_text, "\nMiracle des miracles !\n\n", "");
    replace_all(p_text, "Merveille des merveilles: ", "Vashtil: ");
    return p_text;
}

bool sanitizer_reported(const Outcome& o) {
    return o.err.find("Sanitizer") != std::string::npos || o.err.find("runtime error:") != std::string::npos;
}

struct Tally {
    std::uint64_t programs = 0;
    std::uint64_t timeouts = 0;
    std::uint64_t faults = 0;
};

// One worker: programs from its own seed until the time is up.
Tally check_programs(const std::string& q, const std::string& p, std::chrono::steady_clock::time_point end,
                     const std::string& artifacts, std::uint64_t seed, int worker) {
    std::mt19937_64 random(seed);
    Tally tally;
    const std::string stem = artifacts + "/work-" + std::to_string(worker);
    while (std::chrono::steady_clock::now() < end) {
        std::vector<std::uint8_t> bytes(64 + random() % 448);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random());
        Choices choices(bytes.data(), bytes.size());
        const std::string q_text = generate_program(choices);
        const std::string p_text = spelled_for_p(q_text);
        write_file(stem + ".q.lisp", q_text);
        write_file(stem + ".p.lisp", p_text);
        const Outcome by_q = run(q, stem + ".q.lisp", stem + ".q");
        const Outcome by_p = run(p, stem + ".p.lisp", stem + ".p");
        ++tally.programs;
        if (by_q.timed_out || by_p.timed_out) {
            ++tally.timeouts;
            continue;
        }
        const bool same = spelled_for_p(by_q.out) == as_q_writes_it(by_p.out) &&
                          spelled_for_p(by_q.err) == by_p.err && by_q.status == by_p.status;
        if (same && !sanitizer_reported(by_q) && !sanitizer_reported(by_p))
            continue;
        ++tally.faults;
        const std::string kept = artifacts + "/difference-" + std::to_string(worker) + "-" + std::to_string(tally.programs);
        write_file(kept + ".q.lisp", q_text);
        write_file(kept + ".p.lisp", p_text);
        write_file(kept + ".q.out", by_q.out + "\n[standard error]\n" + by_q.err + "\n[status] " + std::to_string(by_q.status) + "\n");
        write_file(kept + ".p.out", by_p.out + "\n[standard error]\n" + by_p.err + "\n[status] " + std::to_string(by_p.status) + "\n");
    }
    return tally;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::cerr << "usage: differ REPL_Q REPL_P SECONDS JOBS ARTIFACTS [SEED]\n";
        return 2;
    }
    const std::string q = argv[1], p = argv[2], artifacts = argv[5];
    const int jobs = std::max(1, std::atoi(argv[4]));
    const std::uint64_t seed = argc > 6 ? std::strtoull(argv[6], nullptr, 10) : std::random_device{}();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));
    std::cout << "differential check of " << q << " and " << p << ", " << jobs << " jobs, seed " << seed << std::endl;

    // Each worker is a process of its own, which reports its tally on a pipe.
    std::vector<std::pair<pid_t, int>> workers;
    for (int worker = 0; worker < jobs; ++worker) {
        int ends[2];
        if (pipe(ends) != 0)
            return 2;
        const pid_t pid = fork();
        if (pid == 0) {
            close(ends[0]);
            const Tally t = check_programs(q, p, end, artifacts, seed + static_cast<std::uint64_t>(worker), worker);
            if (write(ends[1], &t, sizeof t) != sizeof t)
                _exit(2);
            _exit(0);
        }
        close(ends[1]);
        workers.emplace_back(pid, ends[0]);
    }
    Tally total;
    for (const auto& [pid, from] : workers) {
        Tally t;
        if (read(from, &t, sizeof t) == sizeof t) {
            total.programs += t.programs;
            total.timeouts += t.timeouts;
            total.faults += t.faults;
        } else {
            ++total.faults;
        }
        close(from);
        waitpid(pid, nullptr, 0);
    }
    std::cout << total.programs << " programs, " << total.timeouts << " past " << seconds_per_program
              << " s, " << total.faults << " differences or sanitizer reports" << std::endl;
    return total.faults == 0 ? 0 : 1;
}

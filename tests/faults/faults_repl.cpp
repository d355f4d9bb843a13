// faults_repl.cpp: the fault-injection driver of one dialect. Runs the
// session of a transcript case again and again in-process, each time with
// one allocation failing (the n-th, for n = 1, 2, ... and then a random
// sample), or every allocation from the n-th on, and checks what each run
// wrote against the run without a failure:
//   - a failure that left the output as it was needs nothing more;
//   - otherwise the form it hit ends with "Cannot evaluate: out of memory",
//     and everything the session wrote before and after that form is what
//     it writes when that same form fails whole as soon as it is read: the
//     session goes on, the next forms give their right answers, and no part
//     of the failed form ever ran;
//   - with every allocation failing from one on, the session still reaches
//     the end of its input, and no form is split into more forms;
//   - after every run the cells and texts in use are what they were before.
// A crash or a sanitizer's report ends the driver. It prints the run that
// failed, which --only repeats.
//   faults-q CASE_DIR SECONDS [--only N [--persistent]]
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "Core/budget.h"
#include "Core/faults.h"
#include "Eval/defs.h"
#include "Eval/output.h"
#include "Eval/stack.h"
#include "Eval/toplevel.h"
#include "Reader/lisp.tab.hpp"
#include "Reader/read.h"
#include "drivers/forget_session.h"

// Every allocation of the process goes through the plan.
void* operator new(std::size_t size) {
    count_allocation();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocation_refused() ? nullptr : std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

#ifdef DIALECT_Q
const std::string prompt = "\nVashtil: ";
#else
const std::string prompt = "\nMerveille des merveilles: ";
#endif
const std::string out_of_memory = "Cannot evaluate: out of memory\n\n";
const std::string end_of_input = "\nRuntime critical error : End of input stream\n";
const std::string farewell = "\nMay Lisp be with you!\n";
constexpr int out_of_memory_status = 4;

struct Run {
    std::string out;
    std::string err;
    int status = 0;
    Fault_record record;
};

struct Case {
    std::string folder;
    std::vector<std::string> args;   // the program's name, then the case's arguments
    int input = -1;
    int out = -1;
    int err = -1;
    int highest_descriptor = 2;
};

std::string contents_of(int descriptor) {
    std::string text;
    lseek(descriptor, 0, SEEK_SET);
    char block[1 << 16];
    for (ssize_t got; (got = read(descriptor, block, sizeof block)) > 0;)
        text.append(block, static_cast<std::size_t>(got));
    return text;
}

// Descriptors that a session left open, such as the file of a load that
// (quit) ended, are closed, so that thousands of sessions do not run out of
// them.
void close_descriptors_above(int highest) {
    for (int d = highest + 1; d < highest + 256; ++d)
        close(d);
}

// One session of the case under the plan, with the case's input on
// standard input and its outputs caught.
Run run(Case& c, const Fault_plan& plan) {
    lseek(c.input, 0, SEEK_SET);
    for (int d : {c.out, c.err}) {
        if (ftruncate(d, 0) != 0)
            std::exit(3);
        lseek(d, 0, SEEK_SET);
    }
    yylineno = 1;
    change_lexer_input(stdin);
    std::vector<char*> argv;
    for (std::string& arg : c.args)
        argv.push_back(arg.data());
    Run result;
    plan_faults(plan);
    try {
        result.status = run_toplevel(static_cast<int>(argv.size()), argv.data());
    } catch (std::bad_alloc&) {
        result.status = out_of_memory_status;   // as the program ends when it cannot start
    }
    show_output();
    std::clog.flush();
    end_faults();
    result.record = fault_record();
    discard_pending_input();
    close_descriptors_above(c.highest_descriptor);
    forget_session();
    result.out = contents_of(c.out);
    result.err = contents_of(c.err);
    return result;
}

// The statistics count every cell ever made, failed forms' included: their
// numbers are left out of comparisons.
std::string without_counts(const std::string& text) {
    std::string masked;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 5, "Cell_") == 0)
            line = line.substr(0, line.find(':'));
        masked += line + "\n";
    }
    return masked;
}

// What comes before the first prompt, then what follows each prompt.
std::vector<std::string> passes_of(const std::string& text) {
    std::vector<std::string> passes;
    std::size_t start = 0;
    for (std::size_t at = text.find(prompt); at != std::string::npos; at = text.find(prompt, start)) {
        passes.push_back(text.substr(start, at - start));
        start = at + prompt.size();
    }
    passes.push_back(text.substr(start));
    return passes;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct Checker {
    Case& c;
    Run reference;
    std::size_t baseline;                  // cells and texts in use between sessions
    std::map<std::uint64_t, Run> failed_whole;   // by form
    std::string problem;

    const Run& form_failed_whole(std::uint64_t form) {
        auto found = failed_whole.find(form);
        if (found == failed_whole.end()) {
            Fault_plan plan;
            plan.fail_form = form;
            found = failed_whole.emplace(form, run(c, plan)).first;
        }
        return found->second;
    }

    bool fail(const std::string& why) {
        problem = why;
        return false;
    }

    bool nothing_left_behind() {
        return memory_in_use() == baseline || fail("cells or texts left behind: " + std::to_string(memory_in_use()) +
                                                   " bytes in use, " + std::to_string(baseline) + " before");
    }

    // One allocation failed.
    bool check_one_failure(const Run& r) {
        if (!nothing_left_behind())
            return false;
        if (!r.record.fired || (r.out == reference.out && r.err == reference.err && r.status == reference.status))
            return true;
        const std::uint64_t form = r.record.failing_form;
        if (form == 0)   // before the first form, while the start-up file was named to the loader
            return r.status == out_of_memory_status || fail("failed before the first form, yet ran on");
        const Run& expected = form_failed_whole(form);
        if (r.status != expected.status || r.err != expected.err)
            return fail("exit status or standard error differ from those of form " + std::to_string(form) + " failing whole");
        const auto got = passes_of(without_counts(r.out));
        const auto want = passes_of(without_counts(expected.out));
        if (got.size() != want.size())
            return fail(std::to_string(got.size()) + " passes of the loop, " + std::to_string(want.size()) +
                        " when form " + std::to_string(form) + " fails whole");
        bool failure_seen = false;
        for (std::size_t p = 0; p < got.size(); ++p) {
            if (got[p] == want[p])
                continue;
            if (!failure_seen && ends_with(got[p], out_of_memory) && ends_with(want[p], out_of_memory)) {
                failure_seen = true;
                continue;
            }
            return fail("pass " + std::to_string(p) + " differs from form " + std::to_string(form) +
                        " failing whole:\n--- got\n" + got[p] + "\n--- expected\n" + want[p]);
        }
        return true;
    }

    // Every allocation from one on failed.
    bool check_persistent_failure(const Run& r) {
        if (!nothing_left_behind())
            return false;
        if (!r.record.fired)
            return true;
        if (r.record.failing_form == 0 && r.status == out_of_memory_status)
            return true;
        if (r.status != 0)
            return fail("exit status " + std::to_string(r.status) + ", standard error: " + r.err);
        if (!ends_with(r.out, end_of_input) && !ends_with(r.out, farewell))
            return fail("the session did not reach its end:\n" + r.out.substr(r.out.size() > 400 ? r.out.size() - 400 : 0));
        if (!ends_with(reference.out, farewell) && passes_of(r.out).size() > passes_of(reference.out).size())
            return fail("more passes of the loop than without a failure: a form was split");
        return true;
    }
};

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

int open_memory(const char* name) {
    const int d = memfd_create(name, 0);
    if (d < 0)
        std::exit(3);
    return d;
}

struct Job {
    Case c;
    double seconds;
    std::uint64_t only = 0;
    bool only_persistent = false;
    int status = 0;
};

// The driver's own reports, on the standard error it was given.
std::FILE* reports = stderr;

void report(const Job& job, const char* kind, std::uint64_t n, const std::string& problem) {
    std::fprintf(reports, "%s: with %s allocation %llu failing: %s\n  repeat with: --only %llu%s\n",
                 job.c.folder.c_str(), kind, static_cast<unsigned long long>(n), problem.c_str(),
                 static_cast<unsigned long long>(n), std::strcmp(kind, "every") == 0 ? " --persistent" : "");
}

// The runs of one case: the reference, then allocation 1, 2, ... for half
// the time, a random sample of the later ones for a quarter, and failures
// from an allocation on for the rest, the time being the most each may take.
void run_case(void* p) {
    Job& job = *static_cast<Job*>(p);
    Case& c = job.c;
    root_constants_for_all_sessions();
    // A first session grows what the later ones find grown: the reference
    // is the second.
    run(c, Fault_plan());
    Checker check{c, run(c, Fault_plan()), 0, {}, {}};
    check.baseline = memory_in_use();
    const std::uint64_t allocations = check.reference.record.allocations;
    const auto one_failure = [&](std::uint64_t n) {
        Fault_plan plan;
        plan.fail_at = n;
        const bool fine = check.check_one_failure(run(c, plan));
        if (!fine)
            report(job, "the", n, check.problem);
        return fine;
    };
    const auto failures_from = [&](std::uint64_t n) {
        Fault_plan plan;
        plan.fail_at = n;
        plan.persistent = true;
        const bool fine = check.check_persistent_failure(run(c, plan));
        if (!fine)
            report(job, "every", n, check.problem);
        return fine;
    };
    if (job.only != 0) {
        job.status = (job.only_persistent ? failures_from(job.only) : one_failure(job.only)) ? 0 : 1;
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    std::mt19937_64 random(std::hash<std::string>()(c.folder));
    std::uint64_t every = 0, sampled = 0, persistent = 0;
    bool fine = true;
    while (fine && every < allocations && (every == 0 || elapsed() < job.seconds / 2))
        fine = one_failure(++every);
    while (fine && every < allocations && elapsed() < job.seconds * 3 / 4) {
        fine = one_failure(every + 1 + random() % (allocations - every));
        ++sampled;
    }
    // When every single failure was tried, so is every first failure of
    // many; otherwise a sample of them.
    const bool all_tried = every == allocations;
    while (fine && persistent < allocations && (persistent == 0 || elapsed() < job.seconds)) {
        fine = failures_from(all_tried ? persistent + 1 : 1 + random() % allocations);
        ++persistent;
    }
    std::fprintf(reports, "%s: %llu allocations; failed the first %llu, %llu of the others, and every one from %llu chosen on%s\n",
                 c.folder.c_str(), static_cast<unsigned long long>(allocations), static_cast<unsigned long long>(every),
                 static_cast<unsigned long long>(sampled), static_cast<unsigned long long>(persistent),
                 fine ? "" : "; FAILED");
    job.status = fine ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: " << argv[0] << " CASE_DIR SECONDS [--only N [--persistent]]\n";
        return 2;
    }
    std::ios::sync_with_stdio(false);
    use_output_buffer();
    Job job;
    job.c.folder = argv[1];
    job.seconds = std::atof(argv[2]);
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            job.only = std::strtoull(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--persistent") == 0)
            job.only_persistent = true;
    }
    job.c.args.push_back(argv[0]);
    std::istringstream args(read_file(job.c.folder + "/args"));
    for (std::string arg; args >> arg;)
        job.c.args.push_back(arg);
    if (chdir(job.c.folder.c_str()) != 0)
        return 2;
    // The case's input on standard input; the outputs in memory, with the
    // driver's own reports on a copy of standard error.
    const int report_to = dup(STDERR_FILENO);
    job.c.input = open("input", O_RDONLY);
    if (job.c.input < 0)
        job.c.input = open("/dev/null", O_RDONLY);
    dup2(job.c.input, STDIN_FILENO);
    job.c.out = open_memory("out");
    job.c.err = open_memory("err");
    dup2(job.c.out, STDOUT_FILENO);
    dup2(job.c.err, STDERR_FILENO);
    job.c.highest_descriptor = std::max({job.c.input, job.c.out, job.c.err, report_to});
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(report_to)));
#endif
    reports = fdopen(report_to, "w");
    if (!reports)
        return 2;
    setvbuf(reports, nullptr, _IOLBF, 0);
    // A smaller stack than the programs': the sanitizers clear the shadow of
    // all of it below the frame that catches an error, at every failure.
    run_on_large_stack(run_case, &job, std::size_t(64) << 20);
    return job.status;
}

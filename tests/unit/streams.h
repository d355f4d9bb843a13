// streams.h: in-memory texts for the scanner and the reader, shared by the
// unit tests.
#pragma once

#include <cstdio>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "Reader/lisp.tab.hpp"

// An in-memory stream holding a copy of text.
class Memory_stream {
public:
    explicit Memory_stream(std::string text)
        : text_(std::move(text)), stream_(fmemopen(text_.data(), text_.size(), "r")) {
        if (stream_ == nullptr)
            throw std::runtime_error("fmemopen failed");
    }
    ~Memory_stream() {
        if (yyget_in() == stream_)
            yyrestart(stdin);
        std::fclose(stream_);
    }
    Memory_stream(const Memory_stream&) = delete;
    Memory_stream& operator=(const Memory_stream&) = delete;
    FILE* get() const { return stream_; }

private:
    std::string text_;
    FILE* stream_;
};

// The scanner restarted on an in-memory text, with the line counter at 1
// and no form being read.
class Read_text : public Memory_stream {
public:
    explicit Read_text(std::string text) : Memory_stream(std::move(text)) {
        yyrestart(get());
        yylineno = 1;
        forget_form_in_progress();
    }
};

// Collects what is written on std::cout while it lives.
class Captured_output {
public:
    Captured_output() : saved_(std::cout.rdbuf(text_.rdbuf())) {}
    ~Captured_output() { std::cout.rdbuf(saved_); }
    Captured_output(const Captured_output&) = delete;
    Captured_output& operator=(const Captured_output&) = delete;
    std::string text() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::streambuf* saved_;
};

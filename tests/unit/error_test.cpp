// The exception classes keep their message verbatim, in both what() forms.
#include <gtest/gtest.h>

#include "Error/error.h"

// Calls the raisers and checks the class caught and its exact text, the empty message included.
TEST(Error, RaisersThrowTheirClassWithTheMessageVerbatim) {
    try {
        toplevel_error("x : 'x' Not found");
        FAIL();
    } catch (Toplevel_exception& e) {
        EXPECT_EQ(e.what(), std::string("x : 'x' Not found"));
        // Binding to the base selects the C-string what(), which the derived class's own form
        // hides.
        const std::runtime_error& base = e;
        EXPECT_STREQ(base.what(), "x : 'x' Not found");
    }
    EXPECT_THROW(eval_error("Too many vals"), Evaluation_exception);
    EXPECT_THROW(quit(), Quit_exception);
    try {
        eval_error("");
    } catch (Custom_exception& e) {
        EXPECT_EQ(e.what(), "");
    }
}

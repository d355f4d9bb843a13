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

// End of input is caught by its own type, and a user error is not one; a
// broken invariant is no runtime error, so that no handler of the loop,
// the loads or the program takes it.
TEST(Error, EndOfInputAndInvariantFailuresAreClassesOfTheirOwn) {
    const End_of_input_exception end;
    const std::runtime_error& base = end;
    EXPECT_STREQ(base.what(), "End of input stream");
    const Toplevel_exception user_error("End of input stream");
    EXPECT_EQ(dynamic_cast<const End_of_input_exception*>(static_cast<const std::runtime_error*>(&user_error)), nullptr);
    const Invariant_exception invariant("cell stamp invalid");
    const std::exception& broken = invariant;
    EXPECT_EQ(dynamic_cast<const std::runtime_error*>(&broken), nullptr);
    EXPECT_STREQ(broken.what(), "cell stamp invalid");
}

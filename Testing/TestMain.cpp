// TestMain.cpp - the main of every test program.
#include <gtest/gtest.h>

#include "AllocatorMisuseListener.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // The framework owns and deletes the listeners it is given.
    testing::UnitTest::GetInstance()->listeners().Append(new Testing::AllocatorMisuseListener);
    return RUN_ALL_TESTS();
}

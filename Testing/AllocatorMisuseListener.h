// AllocatorMisuseListener.h - allocator misuse fails the test that caused
// it, unless the test made it on purpose.
#pragma once

#include <gtest/gtest.h>

namespace Testing {

// Allocator misuse that a test makes on purpose. Everything counted while
// it lives is accepted when it is destroyed, so the listener below lets it
// pass; the test checks Count() itself.
class ExpectedAllocatorMisuse {
public:
    ExpectedAllocatorMisuse();
    ~ExpectedAllocatorMisuse();
    ExpectedAllocatorMisuse(const ExpectedAllocatorMisuse&) = delete;
    ExpectedAllocatorMisuse& operator=(const ExpectedAllocatorMisuse&) = delete;

    // Misuse counted since it was made.
    long Count() const;

private:
    long m_start;
};

// Fails the running test when the allocator counted misuse during it that
// no ExpectedAllocatorMisuse accepted. The test main installs one.
class AllocatorMisuseListener : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo& test) override;
    void OnTestEnd(const testing::TestInfo& test) override;

private:
    long m_errorsAtStart = 0;
    long m_acceptedAtStart = 0;
};

} // namespace Testing

// ModuleNewFailure.h - operator new made to fail for the calls of one module.
#pragma once

#include "AllocationFailureSweep.h"

namespace Testing {

// Makes the nth operator new or new[] that one module calls throw
// std::bad_alloc, for an AllocationFailureSweep; every other module's news
// go through. The module is the one whose code holds `codeAddress`. Only
// programs that link TestingNewFailure have it, as that replaces the
// program's operator new, and only on Linux: a Windows module carries an
// operator new of its own. One at a time.
class ModuleNewFailure final : public FailureInjector {
public:
    explicit ModuleNewFailure(const void* codeAddress);
    ~ModuleNewFailure();
    ModuleNewFailure(const ModuleNewFailure&) = delete;
    ModuleNewFailure& operator=(const ModuleNewFailure&) = delete;

    // False when `codeAddress` lies in no loaded module.
    bool Found() const;

    void FailNth(long nth) override;
    bool IsPending() const override;
};

} // namespace Testing

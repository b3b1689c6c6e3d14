/*
 * Checks that RetryOnEintr repeats a call only while it fails with EINTR. It must hand back the
 * first other result, with errno as that call left it.
 */
#include "common/eintr.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace qvs {
namespace {

// A call that a signal interrupts a given number of times before it gives its result.
struct TInterruptedCall {
    // Number of leading calls that fail with -1 and EINTR before the final result.
    int interruptions;
    long result;
    int errorAfter;
    int calls = 0;

    long operator()() {
        ++calls;
        if (calls <= interruptions) {
            errno = EINTR;
            return -1;
        }
        // errno is set even on success, so the test can see that the wrapper leaves it as the call
        // did.
        errno = errorAfter;
        return result;
    }
};

TEST(RetryOnEintr, RepeatsOnlyWhatASignalInterrupted) {
    const struct {
        const char* name;
        TInterruptedCall call;
        long result;
        int calls;
        int error;
    } rows[] = {
        {"success_at_once", {0, 5, 0}, 5, 1, 0},
        {"success_after_two_signals", {2, 5, 0}, 5, 3, 0},
        {"other_failure_is_kept_with_its_errno", {1, -1, EIO}, -1, 2, EIO},
        {"zero_is_a_result_not_a_failure", {0, 0, EINTR}, 0, 1, EINTR},
    };
    // row is a copy, so every case's call counter starts at zero.
    for (auto row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RetryOnEintr([&] { return row.call(); }), row.result);
        EXPECT_EQ(row.call.calls, row.calls);
        // The last row shows that a zero return with errno EINTR comes back after one call: errno
        // alone does not cause a retry.
        EXPECT_EQ(errno, row.error);
    }
}

}  // namespace
}  // namespace qvs

/*
 * Checks how a line fault's kind is derived from the stage it happened in and the Win32 error
 * code. The same code can mean different things: ERROR_ACCESS_DENIED is Busy when opening and Gone
 * when writing. ERROR_NOT_ENOUGH_MEMORY gives Other, and stage None gives None whatever the code.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "comm/line_fault.h"

namespace qvs {
namespace {

// The codes the Win32 calls of the port give, as the reasons the user is told.
TEST(WinLineFault, SystemCodesGiveTheReasonsAUserActsOn) {
    const struct {
        const char* name;
        TLineStage stage;
        DWORD code;
        TLineFaultKind kind;
    } rows[] = {
        {"no_such_port", TLineStage::Open, ERROR_FILE_NOT_FOUND, TLineFaultKind::NoDevice},
        {"bad_name", TLineStage::Open, ERROR_INVALID_NAME, TLineFaultKind::NoDevice},
        {"held_elsewhere", TLineStage::Open, ERROR_ACCESS_DENIED, TLineFaultKind::Busy},
        {"sharing", TLineStage::Open, ERROR_SHARING_VIOLATION, TLineFaultKind::Busy},
        {"no_serial_device", TLineStage::Open, ERROR_INVALID_FUNCTION, TLineFaultKind::Unsupported},
        {"settings_refused", TLineStage::Configure, ERROR_INVALID_PARAMETER, TLineFaultKind::Unsupported},
        {"gone_while_configuring", TLineStage::Configure, ERROR_GEN_FAILURE, TLineFaultKind::Gone},
        {"adapter_pulled_out_reading", TLineStage::Read, ERROR_DEVICE_REMOVED, TLineFaultKind::Gone},
        {"adapter_pulled_out_writing", TLineStage::Write, ERROR_ACCESS_DENIED, TLineFaultKind::Gone},
        {"io_ended_by_the_driver", TLineStage::Read, ERROR_OPERATION_ABORTED, TLineFaultKind::Gone},
        {"answer_stuck", TLineStage::Write, ERROR_TIMEOUT, TLineFaultKind::Timeout},
        {"unknown_read", TLineStage::Read, ERROR_NOT_ENOUGH_MEMORY, TLineFaultKind::Other},
        {"unknown_open", TLineStage::Open, ERROR_NOT_ENOUGH_MEMORY, TLineFaultKind::Other},
        {"none", TLineStage::None, ERROR_FILE_NOT_FOUND, TLineFaultKind::None},
    };
    // Only Stage and Error are set; the DWORD is stored as an int, and Kind is computed from those
    // two fields.
    for (const auto& row : rows) {
        TLineFault fault;
        fault.Stage = row.stage;
        fault.Error = static_cast<int>(row.code);
        EXPECT_EQ(fault.Kind(), row.kind) << row.name;
    }
}

}  // namespace
}  // namespace qvs

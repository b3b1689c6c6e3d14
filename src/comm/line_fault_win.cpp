/*
 * Sorts a Windows error code from a serial line into a fault kind, choosing by the stage at which
 * the call failed. At Open it tells a missing device from a port someone else holds or one that
 * cannot be used. At Configure, Read and Write it tells a vanished device from other failures, and
 * reads and writes also split out timeouts.
 */
#include <windows.h>

#include "comm/line_fault.h"

namespace qvs {

namespace {

// What a USB adapter pulled out, or a port driver gone, reports on the calls that follow.
bool DeviceGone(DWORD code) {
    // ERROR_OPERATION_ABORTED and ERROR_ACCESS_DENIED are counted here, so at Configure, Read and
    // Write they read as Gone, while at Open ACCESS_DENIED means Busy.
    switch (code) {
        case ERROR_GEN_FAILURE:
        case ERROR_BAD_COMMAND:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_NOT_READY:
        case ERROR_DEVICE_REMOVED:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_INVALID_HANDLE:
        case ERROR_OPERATION_ABORTED:
        case ERROR_ACCESS_DENIED:
            return true;
        default:
            return false;
    }
}

}  // namespace

TLineFaultKind TLineFault::Kind() const {
    // Error is cast to DWORD, so every code compared below is a Windows system error code.
    const DWORD code = static_cast<DWORD>(Error);
    switch (Stage) {
        case TLineStage::None:
            return TLineFaultKind::None;
        case TLineStage::Open:
            switch (code) {
                case ERROR_FILE_NOT_FOUND:
                case ERROR_PATH_NOT_FOUND:
                case ERROR_INVALID_NAME:
                case ERROR_BAD_UNIT:
                case ERROR_DEV_NOT_EXIST:
                case ERROR_NOT_READY:
                case ERROR_BAD_NETPATH:
                    return TLineFaultKind::NoDevice;
                // A COM port is never shared: whoever has it open makes every other open fail so.
                case ERROR_ACCESS_DENIED:
                case ERROR_SHARING_VIOLATION:
                case ERROR_BUSY:
                    return TLineFaultKind::Busy;
                case ERROR_INVALID_FUNCTION:
                case ERROR_NOT_SUPPORTED:
                case ERROR_INVALID_PARAMETER:
                    return TLineFaultKind::Unsupported;
                default:
                    return TLineFaultKind::Other;
            }
        case TLineStage::Configure:
            // Configure has no timeout case: anything other than a vanished device counts as the
            // port refusing the settings.
            return DeviceGone(code) ? TLineFaultKind::Gone : TLineFaultKind::Unsupported;
        case TLineStage::Read:
        case TLineStage::Write:
            // WAIT_TIMEOUT, a wait function's result rather than an error code, is taken as a
            // timeout alongside the error codes.
            if (code == ERROR_TIMEOUT || code == WAIT_TIMEOUT || code == ERROR_SEM_TIMEOUT ||
                code == ERROR_COUNTER_TIMEOUT) {
                return TLineFaultKind::Timeout;
            }
            return DeviceGone(code) ? TLineFaultKind::Gone : TLineFaultKind::Other;
    }
    // Reached only for a Stage value outside the enumerators handled above.
    return TLineFaultKind::Other;
}

}  // namespace qvs

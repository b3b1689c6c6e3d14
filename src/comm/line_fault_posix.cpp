#include "comm/line_fault.h"

#include <errno.h>

#include "comm/serial_port.h"

namespace qvs {

TLineFaultKind TLineFault::Kind() const {
    switch (Stage) {
        case TLineStage::None:
            return TLineFaultKind::None;
        case TLineStage::Open:
            switch (Error) {
                case ENOENT:
                case ENOTDIR:
                    // The virtual port makes its link itself: only the folder can be missing.
                    if (Port.starts_with(VirtualPortPrefix)) return TLineFaultKind::NoFolder;
                    return TLineFaultKind::NoDevice;
                case ENODEV:
                case ENXIO:
                    return TLineFaultKind::NoDevice;
                case EACCES:
                case EPERM:
                    return TLineFaultKind::Permission;
                case EBUSY:
                    return TLineFaultKind::Busy;
                case ENOTTY:
                    return TLineFaultKind::Unsupported;
                // EEXIST at open means the virtual port's path is already taken by something that
                // is not a link.
                case EEXIST:
                    return TLineFaultKind::NotALink;
                default:
                    return TLineFaultKind::Other;
            }
        // At configure time the port is already open, so device-level errors mean it went away;
        // any other errno, EINVAL for example, becomes Unsupported.
        case TLineStage::Configure:
            return Error == EIO || Error == ENODEV || Error == ENXIO ? TLineFaultKind::Gone
                                                                     : TLineFaultKind::Unsupported;
        case TLineStage::Read:
        case TLineStage::Write:
            // ETIMEDOUT is taken as the write timeout; EBADF counts as Gone because the descriptor
            // was open before this stage.
            if (Error == ETIMEDOUT) return TLineFaultKind::Timeout;
            return Error == EIO || Error == ENODEV || Error == ENXIO || Error == EBADF
                       ? TLineFaultKind::Gone
                       : TLineFaultKind::Other;
    }
    // Reached only for a Stage value outside the enumerators, since every case returns.
    return TLineFaultKind::Other;
}

}  // namespace qvs

#include "comm/line_fault.h"

#include <errno.h>

namespace qvs {

TLineFaultKind TLineFault::Kind() const {
    switch (Stage) {
        case TLineStage::None:
            return TLineFaultKind::None;
        case TLineStage::Open:
            switch (Error) {
                case ENOENT:
                case ENODEV:
                case ENXIO:
                case ENOTDIR:
                    return TLineFaultKind::NoDevice;
                case EACCES:
                case EPERM:
                    return TLineFaultKind::Permission;
                case EBUSY:
                    return TLineFaultKind::Busy;
                case ENOTTY:
                    return TLineFaultKind::Unsupported;
                case EEXIST:
                    return TLineFaultKind::NotALink;
                default:
                    return TLineFaultKind::Other;
            }
        case TLineStage::Configure:
            return Error == EIO || Error == ENODEV || Error == ENXIO ? TLineFaultKind::Gone
                                                                     : TLineFaultKind::Unsupported;
        case TLineStage::Read:
        case TLineStage::Write:
            if (Error == ETIMEDOUT) return TLineFaultKind::Timeout;
            return Error == EIO || Error == ENODEV || Error == ENXIO || Error == EBADF
                       ? TLineFaultKind::Gone
                       : TLineFaultKind::Other;
    }
    return TLineFaultKind::Other;
}

}  // namespace qvs

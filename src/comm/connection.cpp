#include "comm/connection.h"

#include <errno.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <system_error>
#include <thread>

#include "comm/frame.h"
#include "settings/settings_records.h"

namespace qvs {

namespace {

// What an exception from below says about the failure, in the system's terms, so the fault keeps it.
TSystemReason ReasonOfException() {
    try {
        throw;
    } catch (const std::system_error& e) {
        return {static_cast<std::uint32_t>(e.code().value()), e.what()};
    } catch (const std::bad_alloc&) {
        return {ENOMEM, {}};
    } catch (const std::exception& e) {
        return {EIO, e.what()};
    } catch (...) {
        return {EIO, {}};
    }
}

bool SerialLine(const TCommSetup& setup) { return setup.TypeCom == 0; }

// To the nearest whole millisecond, a tie to the even one.
std::uint32_t RoundMs(double ms) {
    const double rounded = std::nearbyint(ms);
    if (!(rounded > 0)) return 0;
    if (rounded >= std::numeric_limits<std::uint32_t>::max())
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(rounded);
}

// Each setting read once, as it stands now: a change made meanwhile applies from the next frame. The
// module's address is not among them: each module has its own.
TFrameSettings CurrentFrameSettings(const TCommSetup& setup) {
    return TFrameSettings{.MAddress = setup.MAddress,
                          .EnableRedirect = setup.EnableRedirect,
                          .RedirectAddress = setup.RedirectAddress,
                          .MRedirectAddress = setup.MRedirectAddress};
}

}  // namespace

TConnection::TConnection(TModuleTable& modules, TCommSetup& setup) : modules_(modules), setup_(setup) {}

void TConnection::NoteFault(TLineStage stage, const TSystemReason& reason) {
    lastFault_ = {};
    lastFault_.Stage = stage;
    lastFault_.Error = static_cast<int>(reason.Code);
    lastFault_.Port = openedPort_;
}

// Inside a catch block: notes the exception as the stage's fault, without throwing again.
void TConnection::NoteException(TLineStage stage) noexcept {
    try {
        NoteFault(stage, ReasonOfException());
    } catch (...) {
        lastFault_.Stage = stage;
        lastFault_.Error = ENOMEM;
    }
}

bool TConnection::OpenConnection() {
    lastFault_ = {};
    if (!SerialLine(setup_)) return false;
    try {
        const std::string name = PortNameInUse();
        if (port_.IsOpen()) return true;
        openedPort_ = name;
        port_.SetVirtualPortAccess(virtualAccess_);
        wireless_ = IsNetworkPortName(name) || name.rfind(VirtualPortPrefix, 0) == 0;
        if (port_.Open(name)) {
            lastFault_ = {};
            return true;
        }
        NoteFault(TLineStage::Open, port_.LastFailure());
        if (lastFault_.Kind() == TLineFaultKind::Busy) {
            lastFault_.HolderPid = FindPortHolder(PortDevicePath(name), lastFault_.HolderName);
        }
        return false;
    } catch (...) {
        NoteException(TLineStage::Open);
        return false;
    }
}

bool TConnection::CloseConnection() {
    if (SerialLine(setup_)) port_.Close();
    return false;
}

bool TConnection::ConfigureConnection() {
    try {
        const TLineSettings line = setup_.LineSettings();
        const std::int32_t baud = ParseBaud(line.Baud);
        const TParity parity = ParseParity(line.Parity);
        const std::uint8_t dataBits = ParseDataBits(line.DataBits);
        const TStopBits stopBits = ParseStopBits(line.StopBits);
        if (baud <= 0) {  // no character time at all
            NoteFault(TLineStage::Configure, {EINVAL, {}});
            return false;
        }
        charTimeMs_ = CharTime(baud, parity, stopBits, dataBits);
        if (!SerialLine(setup_)) return false;
        if (port_.SetParams(baud, parity, stopBits, dataBits)) return true;
        NoteFault(TLineStage::Configure, port_.LastFailure());
        return false;
    } catch (...) {
        NoteException(TLineStage::Configure);
        return false;
    }
}

bool TConnection::ConfigureTimeouts(std::uint16_t readChars, std::uint16_t writeChars) {
    const bool redirect = setup_.EnableRedirect;
    const std::uint32_t redirectFactor = redirect ? 3 : 1;
    std::uint32_t readMs = RoundMs(readChars * redirectFactor * charTimeMs_);
    std::uint32_t writeMs = RoundMs(writeChars * charTimeMs_);
    const std::uint32_t timeOut = setup_.TimeOut;
    if (readMs == 0) readMs = timeOut * redirectFactor;
    if (writeMs == 0) writeMs = timeOut;
    return SerialLine(setup_) && port_.SetTimeouts(readMs, writeMs, setup_.RepeatWait);
}

int TConnection::ReadBytes(TPortText& read) {
    read = {};
    if (!SerialLine(setup_)) return ceNoData;
    try {
        // A disconnect or terminate request ends the wait at once; there is nothing to read then.
        const std::uint32_t wait = setup_.WaitBeforeReceive;
        if (wait != 0 && !port_.Pause(wait)) return ceNoData;
        const bool readOk = port_.ReadText(received_, read);
        if (noticeHook_) {
            TLineNotice notice;
            while (port_.TakeNotice(notice)) noticeHook_(notice);
        }
        if (!readOk) {
            NoteFault(TLineStage::Read, port_.LastFailure());
            read = {};
            return ceRead;
        }
        return read.Bytes.empty() ? ceNoData : ceOK;
    } catch (...) {
        read = {};
        NoteException(TLineStage::Read);
        return ceRead;
    }
}

int TConnection::WriteText(const std::string& text) {
    if (!SerialLine(setup_)) return ceWrite;
    try {
        const std::uint32_t wait = setup_.WaitBeforeSend;
        if (wait != 0) port_.Pause(wait);  // cut short by a request: the answer goes out at once
        // Where nothing takes the bytes' time on the way, the answer waits it out before it leaves.
        if (wireless_ && (pacingForRun_ || setup_.LinePacing)) port_.Hold(text.size() * charTimeMs_);
        if (port_.Write(text)) return ceOK;
        NoteFault(TLineStage::Write, port_.LastFailure());
        return ceWrite;
    } catch (...) {
        NoteException(TLineStage::Write);
        return ceWrite;
    }
}

int TConnection::ReceivePacket(TCommPacket& packet) {
    int module = 0;
    return ReceivePacket(packet, module);
}

// The read, the settings and the decoding are built into it: each exchange starts here.
[[gnu::flatten]] int TConnection::ReceivePacket(TCommPacket& packet, int& module) {
    TPortText read;
    int result = ReadBytes(read);
    if (result == ceOK) {
        const TFrameSettings settings = CurrentFrameSettings(setup_);
        int found = -1;
        const auto accept = [&](std::uint8_t byte) {
            found = moduleLookup_.Find(modules_, byte, settings.MAddress);
            return found >= 0;
        };
        std::uint8_t address = 0;
        result = ReceiveFrameFor(read.Bytes, settings, accept, packet, address, read.WholeFrame);
        if (found >= 0) module = found;
    }
    if (traceHook_) {
        // The hook keeps a string: the usual request is copied out of the port's buffer for it alone.
        if (read.Bytes.data() != received_.data()) received_.assign(read.Bytes);
        traceHook_(TTraceEvent::Received, received_, result, nullptr);
    }
    return result;
}

void TConnection::InterruptReceive() { port_.Interrupt(); }

std::uint8_t TConnection::ModuleAddress(int module) const {
    return modules_[module >= 0 && module < MaxModules ? module : 0].Address;
}

int TConnection::SendPacket(const TCommPacket& packet, int module, const TLinePause& pause) {
    std::string frame;
    return SendPacket(packet, module, pause, frame);
}

// The settings, the frame and the write are built into it: every answer goes out here.
[[gnu::flatten]] int TConnection::SendPacket(const TCommPacket& packet, int module, const TLinePause& pause,
                                             std::string& frame) {
    TFrameSettings settings = CurrentFrameSettings(setup_);
    settings.Address = ModuleAddress(module);
    try {
        BuildFrameInto(packet, settings, frame);
    } catch (...) {
        NoteException(TLineStage::Write);
        return ceWrite;
    }
    if (frame.empty()) return ceWrite;  // no room for the checksum: nothing that could be sent
    const int result = faults_.FaultPending() ? WriteFaultyAnswer(frame, settings, pause) : WriteText(frame);
    if (traceHook_) {
        const auto& mark = faults_.LastFaultMark();
        traceHook_(TTraceEvent::Sent, frame, result, mark ? &*mark : nullptr);
    }
    return result;
}

int TConnection::WriteFaultyAnswer(std::string& frame, const TFrameSettings& settings,
                                   const TLinePause& pause) {
    const TWirePlan plan = faults_.TakePlan(frame, settings);
    std::string sent;
    int result = ceOK;
    for (const TWireWrite& write : plan) {
        if (write.DelayMs > 0) {
            if (pause) {
                if (!pause(write.DelayMs)) break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(write.DelayMs));
            }
        }
        result = WriteText(write.Bytes);
        if (result != ceOK) break;
        sent += write.Bytes;
    }
    frame = std::move(sent);
    return result;
}

std::string TConnection::PortNameInUse() const {
    return portForRun_.empty() ? setup_.GetCOMPort() : portForRun_;
}

void TConnection::SetQuietWhenIdle(bool quiet) { port_.SetReadWaitUnbounded(quiet); }

}  // namespace qvs

#include "comm/connection.h"

#include <errno.h>

#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <system_error>

#include "comm/frame.h"
#include "device/module.h"
#include "settings/settings_records.h"

namespace qvs {

namespace {

// Written and read by the communication thread only.
double charTimeMs = 0.0;

// Set by the main thread before the communication thread connects.
TTraceHook traceHook;

// Set by the main thread before the communication thread starts.
std::string portForRun;

// Communication thread only.
TModuleLookup moduleLookup;

// Communication thread only.
TLineFault lastFault;
std::string openedPort;

void NoteFault(TLineStage stage, const TSystemReason& reason) {
    lastFault = {};
    lastFault.Stage = stage;
    lastFault.Error = static_cast<int>(reason.Code);
    lastFault.Port = openedPort;
}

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

// Inside a catch block: notes the exception as the stage's fault, without throwing again.
void NoteException(TLineStage stage) noexcept {
    try {
        NoteFault(stage, ReasonOfException());
    } catch (...) {
        lastFault.Stage = stage;
        lastFault.Error = ENOMEM;
    }
}

bool SerialLine() { return CommSetup.TypeCom == 0; }

// To the nearest whole millisecond, a tie to the even one.
std::uint32_t RoundMs(double ms) {
    const double rounded = std::nearbyint(ms);
    if (!(rounded > 0)) return 0;
    if (rounded >= std::numeric_limits<std::uint32_t>::max())
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(rounded);
}

// Each setting read once, as it stands now: a change made meanwhile applies from the next frame.
TFrameSettings CurrentFrameSettings() {
    return TFrameSettings{.Address = CommSetup.Address,
                          .MAddress = CommSetup.MAddress,
                          .EnableRedirect = CommSetup.EnableRedirect,
                          .RedirectAddress = CommSetup.RedirectAddress,
                          .MRedirectAddress = CommSetup.MRedirectAddress};
}

}  // namespace

bool OpenConnection() {
    lastFault = {};
    if (!SerialLine()) return false;
    try {
        const std::string name = PortNameInUse();
        if (PortIsOpen()) return true;
        openedPort = name;
        if (OpenPort(name, PortQueueSize)) {
            lastFault = {};
            return true;
        }
        NoteFault(TLineStage::Open, PortLastFailure());
        if (lastFault.Kind() == TLineFaultKind::Busy) {
            lastFault.HolderPid = FindPortHolder(PortDevicePath(name), lastFault.HolderName);
        }
        return false;
    } catch (...) {
        NoteException(TLineStage::Open);
        return false;
    }
}

bool CloseConnection() {
    if (SerialLine()) ClosePort();
    return false;
}

bool ConfigureConnection() {
    try {
        const TLineSettings line = CommSetup.LineSettings();
        const std::int32_t baud = ParseBaud(line.Baud);
        const TParity parity = ParseParity(line.Parity);
        const std::uint8_t dataBits = ParseDataBits(line.DataBits);
        const TStopBits stopBits = ParseStopBits(line.StopBits);
        if (baud <= 0) {  // no character time at all
            NoteFault(TLineStage::Configure, {EINVAL, {}});
            return false;
        }
        charTimeMs = CharTime(baud, parity, stopBits, dataBits);
        if (!SerialLine()) return false;
        if (SetPortParams(baud, parity, stopBits, dataBits)) return true;
        NoteFault(TLineStage::Configure, PortLastFailure());
        return false;
    } catch (...) {
        NoteException(TLineStage::Configure);
        return false;
    }
}

double CharTimeMs() { return charTimeMs; }

bool ConfigureTimeouts(std::uint16_t readChars, std::uint16_t writeChars) {
    const bool redirect = CommSetup.EnableRedirect;
    const std::uint32_t redirectFactor = redirect ? 3 : 1;
    std::uint32_t readMs = RoundMs(readChars * redirectFactor * charTimeMs);
    std::uint32_t writeMs = RoundMs(writeChars * charTimeMs);
    const std::uint32_t timeOut = CommSetup.TimeOut;
    if (readMs == 0) readMs = timeOut * redirectFactor;
    if (writeMs == 0) writeMs = timeOut;
    return SerialLine() && SetPortTimeouts(readMs, writeMs, CommSetup.RepeatWait);
}

int ReadText(std::string& text) {
    text.clear();
    if (!SerialLine()) return ceNoData;
    try {
        // A disconnect or terminate request ends the wait at once; there is nothing to read then.
        const std::uint32_t wait = CommSetup.WaitBeforeReceive;
        if (wait != 0 && !PausePort(wait)) return ceNoData;
        if (!ReadPort(text)) {
            NoteFault(TLineStage::Read, PortLastFailure());
            return ceRead;
        }
        return text.empty() ? ceNoData : ceOK;
    } catch (...) {
        text.clear();
        NoteException(TLineStage::Read);
        return ceRead;
    }
}

int WriteText(const std::string& text) {
    if (!SerialLine()) return ceWrite;
    try {
        const std::uint32_t wait = CommSetup.WaitBeforeSend;
        if (wait != 0) PausePort(wait);  // cut short by a request: the answer goes out at once
        if (WritePort(text)) return ceOK;
        NoteFault(TLineStage::Write, PortLastFailure());
        return ceWrite;
    } catch (...) {
        NoteException(TLineStage::Write);
        return ceWrite;
    }
}

int ReceivePacket(TCommPacket& packet) {
    int module = 0;
    return ReceivePacket(packet, module);
}

int ReceivePacket(TCommPacket& packet, int& module) {
    std::string text;
    return ReceivePacket(packet, module, text);
}

int ReceivePacket(TCommPacket& packet, int& module, std::string& text) {
    int result = ReadText(text);
    if (result == ceOK) {
        const TFrameSettings settings = CurrentFrameSettings();
        int found = -1;
        const auto accept = [&](std::uint8_t byte) {
            found = moduleLookup.Find(byte, settings.Address, settings.MAddress);
            return found >= 0;
        };
        std::uint8_t address = 0;
        result = ReceiveFrameFor(text, settings, accept, packet, address);
        if (found >= 0) module = found;
    }
    if (traceHook) traceHook(TTraceEvent::Received, text, result);
    return result;
}

void InterruptReceive() { InterruptReadPort(); }

std::uint8_t ModuleAddress(int module) {
    if (module > 0 && module < MaxModules) return Modules[module].Address;
    return CommSetup.Address;
}

int SendPacket(const TCommPacket& packet, int module, const TLinePause& pause) {
    std::string frame;
    return SendPacket(packet, module, pause, frame);
}

int SendPacket(const TCommPacket& packet, int module, const TLinePause& pause, std::string& frame) {
    TFrameSettings settings = CurrentFrameSettings();
    settings.Address = ModuleAddress(module);
    try {
        BuildFrameInto(packet, settings, frame);
    } catch (...) {
        NoteException(TLineStage::Write);
        return ceWrite;
    }
    if (frame.empty()) return ceWrite;  // no room for the checksum: nothing that could be sent
    const int result = FaultPending() ? WriteFaultyAnswer(frame, settings, pause) : WriteText(frame);
    if (traceHook) traceHook(TTraceEvent::Sent, frame, result);
    return result;
}

void SetTraceHook(TTraceHook hook) { traceHook = std::move(hook); }

void SetPortNameForRun(const std::string& name) { portForRun = name; }

const std::string& PortNameForRun() { return portForRun; }

std::string PortNameInUse() { return portForRun.empty() ? CommSetup.GetCOMPort() : portForRun; }

const TLineFault& LastLineFault() { return lastFault; }

void SetQuietWhenIdle(bool quiet) { SetReadWaitUnbounded(quiet); }

}  // namespace qvs

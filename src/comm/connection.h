#pragma once

// The connection layer between the communication thread and the line: opens, configures and closes the
// port named in the line settings and turns one exchange into ReceivePacket and SendPacket. Speaks in the
// communication result codes (ceOK ... ceRead). One object a line, owned by its communication thread
// and used by that thread alone once it runs; what a front end sets (the port for the run, the trace
// hook, the fault rules) it sets before. With a connection type other than the serial port (TypeCom
// not 0) nothing is ever opened.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "comm/fault_injection.h"
#include "comm/fault_rules.h"
#include "comm/line_fault.h"
#include "comm/port_operations.h"
#include "device/module.h"
#include "device/packet.h"
#include "settings/settings_records.h"

namespace qvs {

// Watches the exchanges (for a trace): called on the communication thread with the text each
// ReceivePacket read and its result, and with the frame each SendPacket wrote, its result and the
// fault rule that changed it (null when none did).
enum class TTraceEvent { Received, Sent };
using TTraceHook =
    std::function<void(TTraceEvent event, const std::string& bytes, int result, const TFaultMark* fault)>;

class TConnection {
public:
    // The modules answer from modules under their own Address fields, module 1 too, on the line that
    // setup describes; both must outlive the connection.
    TConnection(TModuleTable& modules, TCommSetup& setup);
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    // A port name used in place of the line settings' for this run only (never saved); empty: theirs again.
    void SetPortNameForRun(const std::string& name) { portForRun_ = name; }
    // Who may open a virtual port's far end (mode and group), for this run only.
    void SetVirtualPortAccess(const TVirtualPortAccess& access) { virtualAccess_ = access; }
    // The port set for this run only, or empty.
    const std::string& PortNameForRun() const { return portForRun_; }
    // The port name OpenConnection uses.
    std::string PortNameInUse() const;
    // Wire pacing for this run whatever the line settings say (never saved).
    void SetLinePacingForRun(bool on) { pacingForRun_ = on; }

    // Opens the line settings' port (or the one set for this run). False when TypeCom is not 0 or the port
    // cannot be opened.
    bool OpenConnection();
    // Closes the port (TypeCom 0 only). Always false: the caller stores it as the connected flag.
    bool CloseConnection();

    // Computes CharTimeMs from the four line texts (also when TypeCom is not 0) and applies them to the
    // port. False for a baud rate that is not positive (CharTimeMs then keeps its value) or settings the
    // port refuses.
    bool ConfigureConnection();
    // Duration of one character at the line settings last configured, in ms.
    double CharTimeMs() const { return charTimeMs_; }

    // Read and write timeouts from lengths in characters (read tripled in redirect mode); a length that
    // comes to 0 ms takes TimeOut instead (tripled for reading in redirect mode). Also sets the extra
    // passes.
    bool ConfigureTimeouts(std::uint16_t readChars, std::uint16_t writeChars);

    // After WaitBeforeSend, purges and writes: ceOK or ceWrite.
    int WriteText(const std::string& text);

    // Reads one request and decodes it into packet: the code of ReadBytes or of the frame codec. Any
    // running module's address byte is taken; module gets the index (into the modules) of the module
    // addressed, and is left alone when none is.
    int ReceivePacket(TCommPacket& packet);
    int ReceivePacket(TCommPacket& packet, int& module);
    // From any thread: a receive still waiting for the first byte of a request (or else the next one)
    // ends at once with ceNoData, so the thread can act on a request without waiting out an idle line.
    void InterruptReceive();
    // The address of the module given by its index.
    std::uint8_t ModuleAddress(int module) const;
    // Builds the answer frame of packet under the address of the module given by its index (module 1
    // when left out) and writes it: ceOK or ceWrite. A fault rule chosen for this answer shapes what is
    // written, pausing through pause.
    int SendPacket(const TCommPacket& packet, int module = 0, const TLinePause& pause = {});
    // The same building the frame in frame, whose buffer the caller keeps from one answer to the next.
    int SendPacket(const TCommPacket& packet, int module, const TLinePause& pause, std::string& frame);

    // Set it before the thread connects; unset (the default) it costs one test per packet.
    void SetTraceHook(TTraceHook hook) { traceHook_ = std::move(hook); }
    // Called on the communication thread with what a network line tells (a master came, went or was
    // refused). Set it before the thread connects.
    void SetNoticeHook(std::function<void(const TLineNotice&)> hook) { noticeHook_ = std::move(hook); }

    // Why the last open, configure, read or write failed (Stage None after a successful open).
    const TLineFault& LastLineFault() const { return lastFault_; }

    // From any thread: true when nothing shows the cycle time, so a receive on a silent line may wait for
    // a request without a time limit and the thread does not wake at all; false gives paced empty
    // receives.
    void SetQuietWhenIdle(bool quiet);

    // The line's port, its state and its system-call seam; tests reach into it.
    TPortLine& Port() { return port_; }

    // The line's fault rules: the front ends fill them, the exchange consults them.
    TFaultRuleSet& FaultRules() { return faultRules_; }
    // The rule chosen for the exchange under way.
    TFaultInjection& Faults() { return faults_; }

private:
    // Writes frame as the pending rule says and replaces frame by the bytes that went out. ceOK when
    // every write went (or a pause was cut short), else ceWrite.
    int WriteFaultyAnswer(std::string& frame, const TFrameSettings& settings, const TLinePause& pause);
    // After WaitBeforeReceive, what arrives: ceOK, ceNoData or ceRead. The usual whole request stays in
    // the port's buffer, the rest is put together in received_.
    int ReadBytes(TPortText& read);
    void NoteFault(TLineStage stage, const TSystemReason& reason);
    void NoteException(TLineStage stage) noexcept;

    TModuleTable& modules_;
    TCommSetup& setup_;
    TPortLine port_;
    double charTimeMs_ = 0.0;
    TTraceHook traceHook_;
    std::function<void(const TLineNotice&)> noticeHook_;
    std::string portForRun_;
    TVirtualPortAccess virtualAccess_;
    bool pacingForRun_ = false;
    // The port opened has no wire of its own (network, pseudo-terminal): answers may be paced.
    bool wireless_ = false;
    TModuleLookup moduleLookup_;
    TLineFault lastFault_;
    std::string openedPort_;
    // What a receive put together from several reads, or copied for the trace; kept from one receive
    // to the next.
    std::string received_;
    TFaultRuleSet faultRules_;
    TFaultInjection faults_{faultRules_};
};

}  // namespace qvs

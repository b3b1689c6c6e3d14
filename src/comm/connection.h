#pragma once

// The connection layer between the communication thread and the line: opens, configures and closes the
// port named in CommSetup and turns one exchange into ReceivePacket and SendPacket. Speaks in the
// communication result codes (ceOK ... ceRead). Called by the communication thread only.
// With a connection type other than the serial port (TypeCom not 0) nothing is ever opened.

#include <cstdint>
#include <functional>
#include <string>

#include "comm/fault_injection.h"
#include "comm/line_fault.h"
#include "comm/port_operations.h"
#include "device/packet.h"

namespace qvs {

// A port name used in place of CommSetup's for this run only (never saved); empty: CommSetup's again.
// Set before the communication thread starts.
void SetPortNameForRun(const std::string& name);
// The port set for this run only, or empty.
const std::string& PortNameForRun();
// The port name OpenConnection uses.
std::string PortNameInUse();

// Opens CommSetup's port (or the one set for this run). False when TypeCom is not 0 or the port cannot be
// opened.
bool OpenConnection();
// Closes the port (TypeCom 0 only). Always false: the caller stores it as the connected flag.
bool CloseConnection();

// Computes CharTimeMs from the four line texts (also when TypeCom is not 0) and applies them to the port.
// False for a baud rate that is not positive (CharTimeMs then keeps its value) or settings the port refuses.
bool ConfigureConnection();
// Duration of one character at the line settings last configured, in ms.
double CharTimeMs();

// Read and write timeouts from lengths in characters (read tripled in redirect mode); a length that
// comes to 0 ms takes TimeOut instead (tripled for reading in redirect mode). Also sets the extra passes.
bool ConfigureTimeouts(std::uint16_t readChars, std::uint16_t writeChars);

// After WaitBeforeReceive, what arrives: ceOK, ceNoData or ceRead.
int ReadText(std::string& text);
// After WaitBeforeSend, purges and writes: ceOK or ceWrite.
int WriteText(const std::string& text);

// Reads one request and decodes it into packet: the code of ReadText or of the frame codec. Any
// running module's address byte is taken; module gets the index (into Modules) of the module
// addressed, and is left alone when none is.
int ReceivePacket(TCommPacket& packet);
int ReceivePacket(TCommPacket& packet, int& module);
// The same reading into text, whose buffer the caller keeps from one exchange to the next.
int ReceivePacket(TCommPacket& packet, int& module, std::string& text);
// From any thread, unlike the rest: a receive still waiting for the first byte of a request (or else the
// next one) ends at once with ceNoData, so the thread can act on a request without waiting out an idle
// line.
void InterruptReceive();
// The address of the module given by its index: module 1's comes from the line settings.
std::uint8_t ModuleAddress(int module);
// Builds the answer frame of packet under the address of the module given by its index (module 1
// when left out) and writes it: ceOK or ceWrite. A fault rule chosen for this answer shapes what is
// written, pausing through pause.
int SendPacket(const TCommPacket& packet, int module = 0, const TLinePause& pause = {});
// The same building the frame in frame, whose buffer the caller keeps from one answer to the next.
int SendPacket(const TCommPacket& packet, int module, const TLinePause& pause, std::string& frame);

// Watches the exchanges (for a trace): called on the communication thread with the text each
// ReceivePacket read and its result, and with the frame each SendPacket wrote and its result.
// Set it before the thread connects; unset (the default) it costs one test per packet.
enum class TTraceEvent { Received, Sent };
using TTraceHook = std::function<void(TTraceEvent event, const std::string& bytes, int result)>;
void SetTraceHook(TTraceHook hook);

// Why the last open, configure, read or write failed (Stage None after a successful open).
const TLineFault& LastLineFault();

// From any thread: true when nothing shows the cycle time, so a receive on a silent line may wait for a
// request without a time limit and the thread does not wake at all; false gives paced empty receives.
void SetQuietWhenIdle(bool quiet);

}  // namespace qvs

#pragma once

// The master's end of the line: builds a request frame, writes it, and reads the one answer frame that
// comes back within the answer timeout, retrying as asked. One port, one request at a time.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "comm/exchange.h"
#include "comm/frame.h"
#include "comm/serial_port.h"

namespace qvs {

// The request frame for packet bytes (command code first, without checksum): plain SOH A .. EOT, or
// the redirect envelope when frame.EnableRedirect is set. Empty for a packet too long for a frame.
std::string RequestFrame(std::span<const std::uint8_t> packet, const TFrameSettings& frame);

// True when a request frame travels in the redirect envelope (its answer then does too).
bool IsEnvelopeFrame(const std::string& frame);

// Checks an answer frame from the module whose address byte is frame's A: envelope or plain as
// frame.EnableRedirect says. ceOK fills packet (checksum byte left out); otherwise the frame layer's code.
int CheckAnswer(const std::string& answer, const TFrameSettings& frame, std::vector<std::uint8_t>& packet);

enum class TAskStatus : std::uint8_t {
    Answered,   // a valid answer echoing the command
    Refused,    // the module's error answer
    NoAnswer,   // nothing came within the timeout, after every retry
    Invalid,    // something came, but no valid answer (checksum, address, frame)
    LineFault,  // the port could not be written or read
};

struct TAskResult {
    TAskStatus Status = TAskStatus::NoAnswer;
    TExchange Exchange;                // as the trace shows it: request, answer, result, time
    std::vector<std::uint8_t> Answer;  // the answer's packet bytes without checksum, when valid
    int Tries = 0;
};

struct TAskTiming {
    int TimeoutMs = 250;  // from the request's last byte written to the answer's last byte
    int Retries = 1;      // further tries after a missing or invalid answer
};

// Whether the line hands the master its own request back (a two-wire adapter with echo on). In the
// envelope an answer may be byte for byte its request, so equal bytes alone never make an echo.
enum class TEchoMode : std::uint8_t {
    Auto,  // learnt from the line: see TMasterLine::LineEchoes
    On,    // a copy of the request that comes back first is the echo
    Off,   // whatever comes back is an answer
};

class TMasterLine {
public:
    explicit TMasterLine(std::unique_ptr<TSerialPort> port = MakeSerialPort());

    // Opens and configures the port. False with Error() saying why.
    bool Open(const std::string& name, const TPortParams& params);
    const std::string& Error() const { return error_; }
    TSerialPort& Port() { return *port_; }

    void SetEcho(TEchoMode mode) { echo_ = mode; }
    // Auto: unknown (-1) until an exchange in the envelope tells. A line that echoes returns a copy of
    // every request before anything else, so a first frame that is no copy, or silence, says it does
    // not (0); a copy followed by another frame says it does (1). A copy with nothing behind it while
    // still unknown is the answer (the request's answer repeats it).
    int LineEchoes() const { return learnt_; }

    // One request (packet bytes without checksum) and its answer.
    TAskResult Ask(std::span<const std::uint8_t> packet, const TFrameSettings& frame,
                   const TAskTiming& timing);
    // A request frame as it stands (a recorded one); the answer is only read, not checked, and kept as
    // it came. Status is Answered for any complete frame.
    TAskResult AskFrame(const std::string& request, const TAskTiming& timing);

private:
    // Writes request and collects the first complete answer frame before the timeout: "" when none.
    // False when the port failed.
    bool Exchange(const std::string& request, bool envelope, int timeoutMs, std::string& answer, double& ms,
                  std::int64_t& timeUs);
    // Before a retry: waits until the line has been quiet for quietMs. What comes meanwhile is the
    // earlier try's late answer, never the retry's. False when the port failed.
    bool SettleLate(int quietMs);

    std::unique_ptr<TSerialPort> port_;
    std::string error_;
    TEchoMode echo_ = TEchoMode::Auto;
    int learnt_ = -1;
    double frameCharMs_ = 11.0 / 57600 * 1000;
};

// Microseconds since the Unix epoch, as the trace records time.
std::int64_t NowUs();

}  // namespace qvs

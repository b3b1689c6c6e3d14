-- Wireshark dissector for the kiln measuring module's serial protocol, as captured by
-- `qvs-sim --pcap-file` and `qvs-master monitor --pcap-file` (pcapng, link type USER0).
-- Each packet is one frame; its direction flag says which side sent it (inbound: a request to the
-- module, outbound: the module's answer).

local qvs = Proto("qvs", "QVS kiln module protocol")

local SOH, STX, ETX, EOT = 0x01, 0x02, 0x03, 0x04

local command_names = {
    [0x00] = "identification", [0x01] = "read or write word", [0x11] = "status page",
    [0x22] = "air channel", [0x33] = "wood channel", [0x51] = "read word", [0x52] = "write word",
    [0x70] = "sensor record, short", [0x71] = "sensor status and values", [0x72] = "read serial number",
    [0x73] = "register serial number", [0x75] = "empty sensor block", [0x7D] = "sensor record, full",
    [0x7F] = "clear registrations",
}
local error_names = { [0xB1] = "command refused", [0xB4] = "page or channel out of range" }
-- The result codes of the simulator's trace, for what can be told from the frame alone.
local result_names = {
    [0] = "ok", [2] = "no end character", [3] = "checksum error", [5] = "no redirect marker",
    [8] = "bad frame",
}

local f = qvs.fields
f.direction = ProtoField.string("qvs.direction", "Direction")
f.addr = ProtoField.uint8("qvs.addr", "Module address byte", base.HEX)
f.redirect = ProtoField.uint8("qvs.redirect", "Redirect address byte", base.HEX)
f.cmd = ProtoField.uint8("qvs.cmd", "Command", base.HEX, command_names)
f.error = ProtoField.uint8("qvs.error", "Error answer", base.HEX, error_names)
f.param = ProtoField.uint8("qvs.param", "First parameter", base.DEC)
f.params = ProtoField.bytes("qvs.params", "Further parameters", base.SPACE)
f.checksum = ProtoField.uint8("qvs.checksum", "Checksum", base.HEX)
f.checksum_status = ProtoField.string("qvs.checksum.status", "Checksum status")
f.envelope_check = ProtoField.uint8("qvs.envelope_check", "Envelope check byte", base.HEX)
f.result = ProtoField.uint8("qvs.result", "Result", base.DEC, result_names)
f.value = ProtoField.uint16("qvs.value", "Word", base.HEX_DEC)
f.status_a = ProtoField.uint8("qvs.status.a", "Status byte A", base.HEX)
f.status_b = ProtoField.uint8("qvs.status.b", "Status byte B", base.HEX)
f.serial = ProtoField.string("qvs.sensor.sn", "Serial number")
f.sensor_field = ProtoField.int32("qvs.sensor.field", "Sensor field", base.DEC)
f.data = ProtoField.bytes("qvs.data", "Answer data", base.SPACE)

local expert_bad_checksum = ProtoExpert.new("qvs.checksum.bad.expert", "Bad checksum",
                                            expert.group.CHECKSUM, expert.severity.WARN)
local expert_bad_frame = ProtoExpert.new("qvs.frame.bad.expert", "Not a whole frame",
                                         expert.group.MALFORMED, expert.severity.WARN)
qvs.experts = { expert_bad_checksum, expert_bad_frame }

-- The record fields of commands 0x70 and 0x7D after the echo: name, offset in the packet, bytes, signed.
local record_fields = {
    { "Head", 2, 1 }, { "Kind", 3, 1 }, { "Ver", 4, 1 }, { "Mode (complemented)", 9, 1 },
    { "Cnts", 10, 2 }, { "Val1", 12, 2 }, { "Val2", 14, 2 }, { "Bat", 16, 2 }, { "Temp", 18, 2, true },
    { "Aux1", 20, 2 }, { "Aux2", 22, 2 }, { "Aux3", 24, 2 }, { "Aux4", 26, 2 }, { "Rssi", 28, 2, true },
    { "Sts", 30, 1 }, { "Tail", 31, 1 }, { "Cntm", 32, 2 },
}

local function decode_pair(tvb, at)
    return bit.bor(bit.lshift(bit.band(tvb(at, 1):uint(), 0x0F), 4), bit.band(tvb(at + 1, 1):uint(), 0x0F))
end

-- A packet byte with the two characters it came in.
local function pair_item(tree, field, tvb, at, value)
    return tree:add(field, tvb(at, 2), value)
end

local function low_high(bytes, at, signed)
    local v = bytes[at] + 256 * bytes[at + 1]
    if signed and v >= 32768 then v = v - 65536 end
    return v
end

function qvs.dissector(tvb, pinfo, tree)
    local len = tvb:len()
    if len == 0 then return 0 end
    pinfo.cols.protocol = "QVS"
    local root = tree:add(qvs, tvb(), "QVS kiln module protocol")

    local first = tvb(0, 1):uint()
    local last = tvb(len - 1, 1):uint()
    local start_ok = first == SOH or first == STX
    local end_ok = (first == SOH and last == EOT) or (first == STX and last == ETX)
    local envelope = first == SOH and len >= 11 and tvb(2, 2):string() == "??"

    -- Which side sent it: the capture's direction flag, else what the frame characters tell.
    local answer
    if pinfo.p2p_dir == 1 then answer = false
    elseif pinfo.p2p_dir == 0 then answer = true
    elseif start_ok then answer = first == STX end
    if answer == nil then root:add(f.direction, "unknown")
    else root:add(f.direction, answer and "answer" or "request") end

    if not start_ok or not end_ok or len < 5 then
        root:add(f.result, end_ok and 8 or 2)
        root:add_proto_expert_info(expert_bad_frame)
        pinfo.cols.info = "bytes that are no frame"
        return len
    end

    local pairs_from, pairs_to = 2, len - 2   -- first and last character of the encoded packet bytes
    if envelope then
        root:add(f.redirect, tvb(1, 1))
        local marker = decode_pair(tvb, 2)
        if marker ~= 0xFF then root:add(f.result, 5) return len end
        pair_item(root, f.addr, tvb, 4, decode_pair(tvb, 4))
        pairs_from, pairs_to = 6, len - 4
    else
        root:add(f.addr, tvb(1, 1))
    end
    local count = math.floor((pairs_to - pairs_from + 1) / 2)
    if count < 1 then
        root:add(f.result, 8)
        root:add_proto_expert_info(expert_bad_frame)
        return len
    end
    local bytes = {}
    local xor = 0
    for i = 0, count - 1 do
        bytes[i] = decode_pair(tvb, pairs_from + 2 * i)
        xor = bit.bxor(xor, bytes[i])
    end
    local n = count - 1 -- packet bytes without the checksum
    local result = 0
    local sum_item = pair_item(root, f.checksum, tvb, pairs_from + 2 * n, bytes[n])
    if xor ~= 0 then
        result = 3
        root:add(f.checksum_status, "bad")
        sum_item:add_proto_expert_info(expert_bad_checksum)
    else
        root:add(f.checksum_status, "good")
    end
    if envelope then
        local check = decode_pair(tvb, len - 3)
        pair_item(root, f.envelope_check, tvb, len - 3, check)
        if bit.bxor(bit.bxor(decode_pair(tvb, 4), 0xFF), check) ~= 0 then result = 3 end
    end
    root:add(f.result, result)
    if n < 1 then
        pinfo.cols.info = answer and "answer" or "request"
        return len
    end

    local code = bytes[0]
    local at = function(i) return pairs_from + 2 * i end
    local info
    if answer and error_names[code] then
        pair_item(root, f.error, tvb, at(0), code)
        info = string.format("answer: error 0x%02X %s", code, error_names[code])
    else
        pair_item(root, f.cmd, tvb, at(0), code)
        local name = command_names[code] or "unknown command"
        info = string.format("%s 0x%02X %s", answer and "answer:" or "request:", code, name)
        if n >= 2 then
            pair_item(root, f.param, tvb, at(1), bytes[1])
            info = info .. " " .. bytes[1]
        end
        if not answer and n >= 3 then
            root:add(f.params, tvb(at(2), 2 * (n - 2)))
        end
        if answer and n >= 3 then
            local data = root:add(f.data, tvb(at(2), 2 * (n - 2)))
            if code == 0x11 and n == 4 then
                pair_item(data, f.status_a, tvb, at(2), bytes[2])
                pair_item(data, f.status_b, tvb, at(3), bytes[3])
            elseif n == 4 then
                local word = bytes[2] * 256 + bytes[3]
                data:add(f.value, tvb(at(2), 4), word)
                info = info .. string.format(" = 0x%04X (%d)", word, word >= 32768 and word - 65536 or word)
            elseif (code == 0x72 or code == 0x73) and n == 6 then
                data:add(f.serial, tvb(at(2), 8), string.format("%d.%d.%d.%d", bytes[2], bytes[3], bytes[4], bytes[5]))
            elseif code == 0x70 or code == 0x7D then
                for _, field in ipairs(record_fields) do
                    local name, offset, size, signed = field[1], field[2], field[3], field[4]
                    if offset + size - 1 < n then
                        local v = size == 1 and bytes[offset] or low_high(bytes, offset, signed)
                        data:add(f.sensor_field, tvb(at(offset), 2 * size), v):set_text(name .. ": " .. v)
                    end
                end
                if n >= 9 then
                    data:add(f.serial, tvb(at(5), 8), string.format("%d.%d.%d.%d", bytes[5], bytes[6], bytes[7], bytes[8]))
                end
            end
        end
    end
    if result ~= 0 then info = info .. " [" .. result_names[result] .. "]" end
    pinfo.cols.info = info
    return len
end

local encaps = wtap_encaps or wtap
DissectorTable.get("wtap_encap"):add(encaps.USER0, qvs)

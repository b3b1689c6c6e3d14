// A libmodbus RTU slave on a serial path: the yardstick the simulator's cost per poll is measured
// against. Answers every request for slave 1 from a register table until SIGTERM.
//
//   reference_slave <path> [baud]

#include <modbus.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>

namespace {
volatile sig_atomic_t stop = 0;
extern "C" void OnStop(int) { stop = 1; }
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <path> [baud]\n", argv[0]);
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    modbus_t* context = modbus_new_rtu(argv[1], argc > 2 ? std::atoi(argv[2]) : 57600, 'E', 8, 1);
    modbus_mapping_t* registers = modbus_mapping_new(0, 0, 64, 0);
    if (context == nullptr || registers == nullptr || modbus_set_slave(context, 1) != 0 ||
        modbus_connect(context) != 0) {
        std::fprintf(stderr, "reference slave: cannot open %s\n", argv[1]);
        return 1;
    }
    for (int i = 0; i < 64; ++i) registers->tab_registers[i] = static_cast<uint16_t>(i * 7);
    uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
    while (stop == 0) {
        const int length = modbus_receive(context, request);
        if (length > 0) modbus_reply(context, request, length, registers);
    }
    modbus_mapping_free(registers);
    modbus_close(context);
    modbus_free(context);
    return 0;
}

#pragma once

#include <string>
#include <vector>

#include "platform/posix_serial.h"

/// A serial port this machine has, with the stable names that point at it.
struct SerialPortEntry {
    std::string path;               // e.g. /dev/ttyUSB0
    std::vector<std::string> by_id; // the /dev/serial/by-id links to it, in name order
    bool com1 = false;              // COM1 (or COM2) is mapped to this port
    bool com2 = false;
};

/// The serial ports under `root` (normally "/"): every dev/ttyUSB* and dev/ttyACM*, and
/// each dev/ttyS* whose sys/class/tty/ttySn/type names a UART (a type other than 0: the
/// kernel creates ttyS nodes for ports that are not there). Sorted by path, numbers in
/// numeric order (ttyS2 before ttyS10). The COM marks compare the resolved COM paths with
/// the port and its by-id links; a COM path that names no listed port is not listed.
std::vector<SerialPortEntry> list_serial_ports(const std::string& root, const ComPortPaths& com);

/// One line a port: the path, its COM marks, then its by-id names.
std::string format_port_list(const std::vector<SerialPortEntry>& ports);

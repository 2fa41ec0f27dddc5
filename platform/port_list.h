#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/posix_serial.h"

/// Who made a USB adapter, as its device descriptor says (empty where sysfs has no file:
/// many adapters carry no serial number).
struct UsbIdentity {
    std::string vendor_id;  // four hexadecimal digits, e.g. 0403
    std::string product_id; // likewise
    std::string manufacturer;
    std::string product;
    std::string serial;
};

/// A serial port this machine has, with the stable names that point at it.
struct SerialPortEntry {
    std::string path;               // e.g. /dev/ttyUSB0
    std::vector<std::string> by_id; // the /dev/serial/by-id links to it, in name order
    bool com1 = false;              // COM1 (or COM2) is mapped to this port
    bool com2 = false;
    std::optional<UsbIdentity> usb; // a port on a USB device
};

/// The serial ports under `root` (normally "/"): every dev/ttyUSB* and dev/ttyACM*, and
/// each dev/ttyS* whose sys/class/tty/ttySn/type names a UART (a type other than 0: the
/// kernel creates ttyS nodes for ports that are not there). Sorted by path, numbers in
/// numeric order (ttyS2 before ttyS10). The COM marks compare the resolved COM paths with
/// the port and its by-id links; a COM path that names no listed port is not listed. The
/// USB identity is read from the first folder above sys/class/tty/NAME/device (followed
/// to where it points) that holds an idVendor file, as the kernel lays out a USB device
/// over its interfaces; the search stays inside root's sys folder.
std::vector<SerialPortEntry> list_serial_ports(const std::string& root, const ComPortPaths& com);

/// One line a port: the path, its COM marks, then its by-id names.
std::string format_port_list(const std::vector<SerialPortEntry>& ports);

/// One JSON object a line, a port a line in the listing's order:
/// {"path":...,"by_id":first by-id name or null,"com1":bool,"com2":bool,"usb":null or
/// {"vendor_id":...,"product_id":...,"manufacturer":...,"product":...,"serial":...}},
/// where a USB field sysfs does not have is null.
std::string format_port_list_json(const std::vector<SerialPortEntry>& ports);

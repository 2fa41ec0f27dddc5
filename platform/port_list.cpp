/*
 * Finds the serial ports in the dev and sys folders under a given root and renders them as text or
 * JSON. list_serial_ports picks and sorts the device nodes first, then fills in each entry's by-id
 * links, COM marks and USB identity. Links and COM paths are matched by resolving both sides to
 * the real path. The formatters work on the finished entries alone and keep their order.
 */
#include "platform/port_list.h"
#include "platform/json_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A ttyS node exists for every port the driver could have; only a known UART type means
// there is hardware behind it.
bool uart_present(const std::string& root, const std::string& name) {
    // A missing file or one that does not start with a number fails the extraction and counts as
    // no UART. The appended path is relative on purpose: an absolute one would replace root.
    std::ifstream type(fs::path(root) / "sys/class/tty" / name / "type");
    int value = 0;
    return type >> value && value != 0;
}

bool wanted(const std::string& root, const std::string& name) {
    if (name.starts_with("ttyUSB") || name.starts_with("ttyACM")) {
        return true;
    }
    return name.starts_with("ttyS") && uart_present(root, name);
}

// Names compare by their text, and a run of digits by its number.
bool natural_less(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) &&
            std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t i_end = i;
            std::size_t j_end = j;
            while (i_end < a.size() && std::isdigit(static_cast<unsigned char>(a[i_end]))) {
                ++i_end;
            }
            while (j_end < b.size() && std::isdigit(static_cast<unsigned char>(b[j_end]))) {
                ++j_end;
            }
            const std::string left = a.substr(i, i_end - i);
            const std::string right = b.substr(j, j_end - j);
            // Numbers are compared without converting them, so no run of digits can overflow: the
            // longer one is larger (2 before 10), and equal lengths compare as text (10 before
            // 12). This relies on numbers without leading zeros.
            if (left.size() != right.size()) {
                return left.size() < right.size();
            }
            if (left != right) {
                return left < right;
            }
            i = i_end;
            j = j_end;
            continue;
        }
        if (a[i] != b[j]) {
            return a[i] < b[j];
        }
        ++i;
        ++j;
    }
    // One name has run out, and the shorter one comes first. For equal names both rests are 0 and
    // the result is false, as std::sort requires.
    return a.size() - i < b.size() - j;
}

// weakly_canonical follows the links in the part of the path that exists, so a missing device is
// no error; if resolving fails, the path is compared as it was given.
std::string canonical_or_same(const std::string& path) {
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(path, error);
    return error ? path : resolved.string();
}

void add_by_id_links(const std::string& root, std::vector<SerialPortEntry>& ports) {
    std::error_code error;
    const fs::path folder = fs::path(root) / "dev/serial/by-id";
    // Without a by-id folder the iterator starts at its end and the ports keep empty lists. A link
    // whose target is not among the ports is dropped.
    for (const auto& link : fs::directory_iterator(folder, error)) {
        const std::string target = canonical_or_same(link.path().string());
        for (auto& port : ports) {
            if (canonical_or_same(port.path) == target) {
                port.by_id.push_back(link.path().string());
            }
        }
    }
    // A folder is read in no particular order; sorting also settles which name the JSON shows,
    // since that takes the first.
    for (auto& port : ports) {
        std::sort(port.by_id.begin(), port.by_id.end());
    }
}

// A sysfs attribute is one line; a missing file is an absent value, not an empty one.
std::optional<std::string> attribute(const fs::path& folder, const char* name) {
    std::ifstream file(folder / name);
    std::string value;
    if (!file || !std::getline(file, value)) {
        return std::nullopt;
    }
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) {
        value.pop_back();
    }
    return value;
}

// The tty's device link points at the USB interface (or, for a USB serial converter, at the
// port below it); the USB device, which holds the descriptor's fields, is a folder above.
std::optional<UsbIdentity> usb_identity(const std::string& root, const std::string& name) {
    std::error_code error;
    const fs::path sys = fs::weakly_canonical(fs::path(root) / "sys", error);
    // Unlike weakly_canonical, canonical fails when the path does not exist, so a tty without a
    // device link has no identity.
    fs::path folder = fs::canonical(fs::path(root) / "sys/class/tty" / name / "device", error);
    if (error) {
        return std::nullopt;
    }
    // Climbs from the device towards sys, and the nearest folder with an idVendor wins, so an
    // adapter is found before the hub above it. From 1-2/1-2:1.0/ttyUSB1 it takes two steps to
    // reach 1-2. The slash in the prefix ends the climb at sys itself and keeps out a sibling
    // whose name merely begins the same way. Both paths are resolved, or a root behind a symbolic
    // link would never match.
    for (; folder.string().starts_with(sys.string() + "/"); folder = folder.parent_path()) {
        if (const auto vendor = attribute(folder, "idVendor")) {
            UsbIdentity usb;
            usb.vendor_id = *vendor;
            usb.product_id = attribute(folder, "idProduct").value_or("");
            usb.manufacturer = attribute(folder, "manufacturer").value_or("");
            usb.product = attribute(folder, "product").value_or("");
            usb.serial = attribute(folder, "serial").value_or("");
            return usb;
        }
    }
    return std::nullopt;
}

std::string json_text_or_null(const std::string& text) {
    return text.empty() ? "null" : json_string(text);
}

std::string usb_json(const std::optional<UsbIdentity>& usb) {
    if (!usb) {
        return "null";
    }
    return "{\"vendor_id\":" + json_text_or_null(usb->vendor_id) +
           ",\"product_id\":" + json_text_or_null(usb->product_id) +
           ",\"manufacturer\":" + json_text_or_null(usb->manufacturer) +
           ",\"product\":" + json_text_or_null(usb->product) +
           ",\"serial\":" + json_text_or_null(usb->serial) + "}";
}

bool names_port(const std::string& com_path, const SerialPortEntry& port) {
    // An unset COM path must not be resolved and compared; it marks no port.
    if (com_path.empty()) {
        return false;
    }
    const std::string target = canonical_or_same(com_path);
    return target == canonical_or_same(port.path);
}

} // namespace

std::vector<SerialPortEntry> list_serial_ports(const std::string& root, const ComPortPaths& com) {
    std::vector<SerialPortEntry> ports;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fs::path(root) / "dev", error)) {
        const std::string name = entry.path().filename().string();
        if (wanted(root, name)) {
            SerialPortEntry port;
            port.path = entry.path().string();
            ports.push_back(port);
        }
    }
    std::sort(ports.begin(), ports.end(), [](const SerialPortEntry& a, const SerialPortEntry& b) {
        return natural_less(a.path, b.path);
    });
    // Runs once the list is complete, because it looks through all ports for each link's target.
    add_by_id_links(root, ports);
    for (auto& port : ports) {
        port.com1 = names_port(com.com1, port);
        port.com2 = names_port(com.com2, port);
        port.usb = usb_identity(root, fs::path(port.path).filename().string());
    }
    return ports;
}

std::string format_port_list(const std::vector<SerialPortEntry>& ports) {
    std::string text;
    for (const auto& port : ports) {
        text += port.path;
        if (port.com1) {
            text += "  (COM1)";
        }
        if (port.com2) {
            text += "  (COM2)";
        }
        for (const auto& name : port.by_id) {
            text += "  " + name;
        }
        text += "\n";
    }
    return text;
}

std::string format_port_list_json(const std::vector<SerialPortEntry>& ports) {
    std::string text;
    for (const auto& port : ports) {
        // Only the first by-id name goes out here, while the text form prints them all; front()
        // needs the check for an empty list.
        text += "{\"path\":" + json_string(port.path) + ",\"by_id\":" +
                (port.by_id.empty() ? std::string("null") : json_string(port.by_id.front())) +
                ",\"com1\":" + (port.com1 ? "true" : "false") +
                ",\"com2\":" + (port.com2 ? "true" : "false") + ",\"usb\":" + usb_json(port.usb) +
                "}\n";
    }
    return text;
}

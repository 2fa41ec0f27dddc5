/*
 * Runs the port listing against a made-up dev and sys tree in a temporary directory, so the result
 * does not depend on the machine's own ports. The fixture lays out the nodes, UART types and one
 * by-id link; the USB test adds device folders and links of its own. Expected output is compared
 * as whole text, which also pins the order of the ports.
 */
#include "platform/port_list.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <utility>

#include "platform/temporary_directory.h"

namespace {

namespace fs = std::filesystem;

// A fake machine: device nodes as plain files, the kernel's UART types, by-id links.
class PortList : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root.file("dev/serial/by-id"));
        // ttyS2 and ttyS10 tell numeric order from text order, which would put ttyS10 first. The
        // last three names must be left out, although two of them begin with tty.
        for (const char* name : {"ttyS0", "ttyS1", "ttyS2", "ttyS10", "ttyUSB1", "ttyUSB0",
                                 "ttyACM0", "tty1", "null", "ttyprintk"}) {
            root.write(std::string("dev/") + name, "");
        }
        uart("ttyS0", "4");
        uart("ttyS1", "0"); // a node without a port behind it
        uart("ttyS10", "4");
        uart("ttyS2", "4");
        // The target is relative to the link's own folder: two steps up from dev/serial/by-id is
        // dev, so the link stays inside the temporary tree.
        ASSERT_EQ(::symlink("../../ttyUSB1",
                            root.file("dev/serial/by-id/usb-Bench_Adapter_42-if00-port0").c_str()),
                  0);
    }
    void uart(const std::string& name, const std::string& type) {
        fs::create_directories(root.file("sys/class/tty/" + name));
        root.write("sys/class/tty/" + name + "/type", type + "\n");
    }
    // Writes one file per field, each ending in a newline as in sysfs; a field left out has no
    // file and should come out as null.
    void usb_device(const std::string& folder,
                    std::initializer_list<std::pair<const char*, const char*>> fields) {
        fs::create_directories(root.file(folder));
        for (const auto& [name, value] : fields) {
            root.write(folder + "/" + name, std::string(value) + "\n");
        }
    }
    // The target counts from sys/class/tty/NAME, so three steps up lead to sys. It must exist when
    // the ports are listed, or the link cannot be resolved and the port gets no identity. The
    // folder is created here too, because the USB ports have no type file that would have made it.
    void device_link(const std::string& name, const std::string& target) {
        fs::create_directories(root.file("sys/class/tty/" + name));
        ASSERT_EQ(::symlink(target.c_str(), root.file("sys/class/tty/" + name + "/device").c_str()),
                  0);
    }
    std::string dev(const std::string& name) const { return root.file("dev/" + name); }

    TemporaryDirectory root;
};

TEST_F(PortList, ListsHardwarePortsInNumericOrderWithTheirComMarksAndStableNames) {
    // COM2 is given by its by-id link and not by its node, so the mark on ttyUSB1 appears only if
    // the link is followed.
    const ComPortPaths com{dev("ttyS0"), dev("serial/by-id/usb-Bench_Adapter_42-if00-port0")};
    const std::string expected = dev("ttyACM0") + "\n" + dev("ttyS0") + "  (COM1)\n" +
                                 dev("ttyS2") + "\n" + dev("ttyS10") + "\n" + dev("ttyUSB0") +
                                 "\n" + dev("ttyUSB1") + "  (COM2)  " +
                                 dev("serial/by-id/usb-Bench_Adapter_42-if00-port0") + "\n";
    EXPECT_EQ(format_port_list(list_serial_ports(root.path(), com)), expected);
}

TEST_F(PortList, AComPathThatIsNoPortMarksNothing) {
    // The first path exists as a node but is not listed, since its UART type is 0; the second does
    // not exist at all.
    const ComPortPaths com{dev("ttyS1"), "/nonexistent/port"};
    for (const auto& port : list_serial_ports(root.path(), com)) {
        EXPECT_FALSE(port.com1) << port.path;
        EXPECT_FALSE(port.com2) << port.path;
    }
}

// The kernel's layout: a tty's device link points into the USB device's interface (for a
// converter, at the port below it), and the descriptor's fields sit on the device above.
TEST_F(PortList, UsbPortsCarryTheirAdaptersIdentityInJson) {
    const std::string usb = "sys/devices/pci0000:00/0000:00:14.0/usb1/";
    usb_device(usb + "1-2", {{"idVendor", "0403"},
                             {"idProduct", "6001"},
                             {"manufacturer", "Bench \"A\" Ltd"},
                             {"product", "FT232R USB UART"},
                             {"serial", "A9XK01"}});
    // This link ends at the port below the interface, two folders under the device; the one for
    // ttyACM0 ends at the interface, one folder under it. Both depths must lead to the right
    // idVendor.
    fs::create_directories(root.file(usb + "1-2/1-2:1.0/ttyUSB1"));
    device_link("ttyUSB1", "../../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB1");
    usb_device(usb + "1-3", {{"idVendor", "2341"}, {"idProduct", "0043"}}); // no strings
    fs::create_directories(root.file(usb + "1-3/1-3:1.0"));
    device_link("ttyACM0", "../../../devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0");
    // A UART on the main board: nothing above it inside sys is a USB device, and what
    // lies outside sys is never read.
    fs::create_directories(root.file("sys/devices/platform/serial8250"));
    // Lies in root, just above sys: a climb that went too far would give ttyS0 the vendor ffff
    // where null is expected.
    root.write("idVendor", "ffff\n");
    device_link("ttyS0", "../../../devices/platform/serial8250");

    const std::string expected =
        R"({"path":")" + dev("ttyACM0") +
        R"(","by_id":null,"com1":false,"com2":false,"usb":{"vendor_id":"2341",)"
        R"("product_id":"0043","manufacturer":null,"product":null,"serial":null}})"
        "\n"
        R"({"path":")" +
        dev("ttyS0") +
        R"(","by_id":null,"com1":true,"com2":false,"usb":null})"
        "\n" +
        R"({"path":")" + dev("ttyS2") +
        R"(","by_id":null,"com1":false,"com2":false,"usb":null})"
        "\n" +
        R"({"path":")" + dev("ttyS10") +
        R"(","by_id":null,"com1":false,"com2":false,"usb":null})"
        "\n" +
        R"({"path":")" + dev("ttyUSB0") +
        R"(","by_id":null,"com1":false,"com2":false,"usb":null})"
        "\n" +
        R"({"path":")" + dev("ttyUSB1") + R"(","by_id":")" +
        dev("serial/by-id/usb-Bench_Adapter_42-if00-port0") +
        R"(","com1":false,"com2":false,"usb":{"vendor_id":"0403","product_id":"6001",)"
        R"("manufacturer":"Bench \"A\" Ltd","product":"FT232R USB UART","serial":"A9XK01"}})"
        "\n";
    // The empty COM2 path must leave com2 false on every port.
    EXPECT_EQ(format_port_list_json(list_serial_ports(root.path(), {dev("ttyS0"), ""})), expected);
}

TEST(PortListEmpty, AMachineWithoutADeviceFolderHasNoPorts) {
    TemporaryDirectory root;
    // The temporary directory has no dev folder; the failed iteration must give an empty list and
    // not throw.
    EXPECT_TRUE(list_serial_ports(root.path(), {}).empty());
}

} // namespace

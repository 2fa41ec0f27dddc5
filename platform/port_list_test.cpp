#include "platform/port_list.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "platform/temporary_directory.h"

namespace {

namespace fs = std::filesystem;

// A fake machine: device nodes as plain files, the kernel's UART types, by-id links.
class PortList : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root.file("dev/serial/by-id"));
        for (const char* name : {"ttyS0", "ttyS1", "ttyS2", "ttyS10", "ttyUSB1", "ttyUSB0",
                                 "ttyACM0", "tty1", "null", "ttyprintk"}) {
            root.write(std::string("dev/") + name, "");
        }
        uart("ttyS0", "4");
        uart("ttyS1", "0"); // a node without a port behind it
        uart("ttyS10", "4");
        uart("ttyS2", "4");
        ASSERT_EQ(::symlink("../../ttyUSB1",
                            root.file("dev/serial/by-id/usb-Bench_Adapter_42-if00-port0").c_str()),
                  0);
    }
    void uart(const std::string& name, const std::string& type) {
        fs::create_directories(root.file("sys/class/tty/" + name));
        root.write("sys/class/tty/" + name + "/type", type + "\n");
    }
    std::string dev(const std::string& name) const { return root.file("dev/" + name); }

    TemporaryDirectory root;
};

TEST_F(PortList, ListsHardwarePortsInNumericOrderWithTheirComMarksAndStableNames) {
    const ComPortPaths com{dev("ttyS0"), dev("serial/by-id/usb-Bench_Adapter_42-if00-port0")};
    const std::string expected = dev("ttyACM0") + "\n" + dev("ttyS0") + "  (COM1)\n" +
                                 dev("ttyS2") + "\n" + dev("ttyS10") + "\n" + dev("ttyUSB0") +
                                 "\n" + dev("ttyUSB1") + "  (COM2)  " +
                                 dev("serial/by-id/usb-Bench_Adapter_42-if00-port0") + "\n";
    EXPECT_EQ(format_port_list(list_serial_ports(root.path(), com)), expected);
}

TEST_F(PortList, AComPathThatIsNoPortMarksNothing) {
    const ComPortPaths com{dev("ttyS1"), "/nonexistent/port"};
    for (const auto& port : list_serial_ports(root.path(), com)) {
        EXPECT_FALSE(port.com1) << port.path;
        EXPECT_FALSE(port.com2) << port.path;
    }
}

TEST(PortListEmpty, AMachineWithoutADeviceFolderHasNoPorts) {
    TemporaryDirectory root;
    EXPECT_TRUE(list_serial_ports(root.path(), {}).empty());
}

} // namespace

// A program that ends by exit() while USB discovery looks at the bus, as Qt's X11
// platform ends the program when its display goes away: exit() runs the destructors of
// the statics, the USB backend's among them, but never those of main's objects, so the
// discovery is never taken apart. Its threads must not call into what has ended.
#include "UsbBackend.h"
#include "UsbDiscovery.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A bus without boards that says so, and ends the process with 3, when it is used
// after its end has begun; its end takes a while, as a real one may.
class BackendThatEnds final : public UsbBackend
{
public:
    ~BackendThatEnds() override
    {
        m_ended.store(true);
        std::this_thread::sleep_for(200ms);
    }

    bool looked() const { return m_looked.load(); }

    int init(libusb_context **context) override
    {
        *context = reinterpret_cast<libusb_context *>(this);
        return LIBUSB_SUCCESS;
    }
    void exit(libusb_context *) override { used(); }
    int setLogLevel(libusb_context *, int) override { return used(); }
    std::ptrdiff_t getDeviceList(libusb_context *, libusb_device ***list) override
    {
        used();
        static libusb_device *none[] = {nullptr};
        *list = none;
        m_looked.store(true);
        return 0;
    }
    void freeDeviceList(libusb_device **, int) override { used(); }
    libusb_device *refDevice(libusb_device *device) override { return used(), device; }
    void unrefDevice(libusb_device *) override { used(); }
    int getDeviceDescriptor(libusb_device *, libusb_device_descriptor *) override { return refused(); }
    std::string portPath(libusb_device *) override { return used(), std::string(); }
    int getConfigDescriptor(libusb_device *, uint8_t, libusb_config_descriptor **) override { return refused(); }
    void freeConfigDescriptor(libusb_config_descriptor *) override { used(); }
    int open(libusb_device *, libusb_device_handle **) override { return refused(); }
    void close(libusb_device_handle *) override { used(); }
    int setAutoDetachKernelDriver(libusb_device_handle *, int) override { return refused(); }
    int setConfiguration(libusb_device_handle *, int) override { return refused(); }
    int claimInterface(libusb_device_handle *, int) override { return refused(); }
    int releaseInterface(libusb_device_handle *, int) override { return refused(); }
    libusb_transfer *allocTransfer(int) override { return used(), nullptr; }
    void freeTransfer(libusb_transfer *) override { used(); }
    int submitTransfer(libusb_transfer *) override { return refused(); }
    int cancelTransfer(libusb_transfer *) override { return refused(); }
    int handleEventsCompleted(libusb_context *, int *) override { return used(); }
    void interruptEventHandler(libusb_context *) override { used(); }
    int raiseTransferThreadPriority() override { return used(); }

private:
    int used() const
    {
        if (m_ended.load()) {
            std::fputs("usb_exit_probe: the USB backend was used after its end began\n", stderr);
            std::_Exit(3);
        }
        return LIBUSB_SUCCESS;
    }
    int refused() const { return used(), LIBUSB_ERROR_NOT_SUPPORTED; }

    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_looked{false};
};

// Made on first use and ended by exit(), as the program's libusb backend is.
BackendThatEnds &backend()
{
    static BackendThatEnds instance;
    return instance;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    UsbTimings timings;
    timings.discoveryStartDelay = 0ms;
    timings.discoveryInterval = 1ms;
    UsbDiscovery discovery(backend(), timings);
    while (!backend().looked())
        std::this_thread::sleep_for(1ms);
    std::exit(1);
}

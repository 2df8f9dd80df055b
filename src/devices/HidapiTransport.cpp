// The one file that talks to hidapi: enumeration, opening, non-blocking reads, library lifetime.
#include "devices/HidSpaceMouse.h"

#include <hidapi.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace tsr {

namespace {

// Guards the user count and stays locked across hid_init and hid_exit, so no thread can start
// using the library while another is shutting it down.
std::mutex gLibraryMutex;
int gLibraryUsers = 0;

// Only the first user starts the library. A failed start leaves the count at 0, so a later call
// tries again.
bool acquireLibrary() {
    std::lock_guard lock(gLibraryMutex);
    if (gLibraryUsers == 0 && hid_init() != 0) return false;
    ++gLibraryUsers;
    return true;
}

void releaseLibrary() {
    std::lock_guard lock(gLibraryMutex);
    if (--gLibraryUsers == 0) hid_exit();
}

/// Holds one use of the library for as long as it lives.
class LibraryUse {
public:
    LibraryUse() : held_(acquireLibrary()) {}
    ~LibraryUse() {
        // A failed acquire was not counted, so releasing it would upset the count.
        if (held_) releaseLibrary();
    }
    // A copy would release the same use twice.
    LibraryUse(const LibraryUse&) = delete;
    LibraryUse& operator=(const LibraryUse&) = delete;
    bool held() const { return held_; }

private:
    bool held_;
};

// Owns the open device together with one use of the library, and must be given a device that is
// not null.
class HidapiTransport final : public HidTransport {
public:
    HidapiTransport(std::unique_ptr<LibraryUse> use, hid_device* device)
        : use_(std::move(use)), device_(device) {
        hid_set_nonblocking(device_, 1);
    }
    ~HidapiTransport() override { hid_close(device_); }  // before use_ lets the library go

    int read(std::span<std::uint8_t> buffer) override {
        // A timeout of 0 returns at once. hidapi's results, a length, 0 for nothing pending or -1
        // on error, already fit what HidTransport promises.
        return hid_read_timeout(device_, buffer.data(), buffer.size(), 0);
    }

private:
    std::unique_ptr<LibraryUse> use_;
    hid_device* device_;
};

std::string ids(std::uint16_t vendor, std::uint16_t product) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", vendor, product);
    return text;
}

void say(std::string* message, std::string text) {
    if (message) *message = std::move(text);
}

}  // namespace

std::unique_ptr<InputDevice> openSpaceMouse(std::string* message, const Vector3& start) {
    // Each early return below destroys this and so gives the library back.
    auto use = std::make_unique<LibraryUse>();
    if (!use->held()) {
        say(message, "3D mouse: the HID library could not start");
        return nullptr;
    }
    std::vector<HidCandidate> candidates;
    // Zero for vendor and product matches every HID device; the choice is made afterwards.
    hid_device_info* list = hid_enumerate(0, 0);
    for (const hid_device_info* d = list; d; d = d->next)
        candidates.push_back({d->vendor_id, d->product_id, d->usage_page, d->usage, d->path ? d->path : ""});
    // The candidates hold copies of the paths, so the list can go before one is chosen.
    hid_free_enumeration(list);

    const int chosen = pickSpaceMouse(candidates);
    if (chosen < 0) {
        say(message, "no 3D mouse found");
        return nullptr;
    }
    const HidCandidate& c = candidates[static_cast<std::size_t>(chosen)];
    hid_device* device = hid_open_path(c.path.c_str());
    if (!device) {
        say(message, "3D mouse " + ids(c.vendorId, c.productId) +
                         " found but not opened (no permission for " + c.path + "?)");
        return nullptr;
    }
    say(message, "3D mouse " + ids(c.vendorId, c.productId) + " opened");
    // Ownership nests: the mouse owns the transport, which owns the library use, so destroying the
    // returned device closes everything in order.
    return std::make_unique<HidSpaceMouse>(std::make_unique<HidapiTransport>(std::move(use), device), start);
}

}  // namespace tsr

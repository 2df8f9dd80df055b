// The 3D mouse on arbitrary report bytes: parsing never reads past a report, and a device fed a stream
// of them keeps a finite point.
#include "devices/HidSpaceMouse.h"
#include "devices/SpaceMouseReport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Hands out the fuzzer's bytes as reports: the first byte of each chunk is its length.
class BytesTransport : public tsr::HidTransport {
public:
    BytesTransport(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    int read(std::span<std::uint8_t> buffer) override {
        if (at_ >= size_) return 0;
        std::size_t n = data_[at_++];
        n = std::min({n, size_ - at_, buffer.size()});
        std::memcpy(buffer.data(), data_ + at_, n);
        at_ += n;
        return static_cast<int>(n);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // a heap copy of exactly the input: a read past the report is caught
    auto copy = std::make_unique<std::uint8_t[]>(size ? size : 1);
    if (size) std::memcpy(copy.get(), data, size);
    (void)tsr::parseSpaceMouseReport(std::span<const std::uint8_t>(copy.get(), size));

    tsr::HidSpaceMouse mouse(std::make_unique<BytesTransport>(data, size), tsr::Vector3(0.5f, 0.5f, 0.5f));
    for (int i = 0; i < 4; ++i) {
        const tsr::DeviceSample s = mouse.poll(0.001);
        if (s.valid && !(std::isfinite(s.position.x()) && std::isfinite(s.position.y()) &&
                         std::isfinite(s.position.z())))
            std::abort();
    }
    return 0;
}

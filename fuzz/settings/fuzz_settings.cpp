// Reads arbitrary bytes as a settings document; whatever reads must write and read back unchanged.
#include "settings/ParameterSettings.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    tsr::ParameterValues values;
    std::string error;
    if (!tsr::readParameters(in, values, &error)) {
        if (error.empty()) std::abort();  // a failure must say why
        if (!(values == tsr::ParameterValues())) std::abort();  // and change nothing
        return 0;
    }
    std::ostringstream out;
    if (!tsr::writeParameters(out, values, &error)) std::abort();
    std::istringstream back(out.str());
    tsr::ParameterValues again;
    if (!tsr::readParameters(back, again, &error) || !(again == values)) std::abort();
    return 0;
}

#pragma once

namespace tsr {

/// Observer called by the settings object after its file has been re-read.
class HandlerFunctionBase {
public:
    virtual ~HandlerFunctionBase() = default;
    virtual void invoke() = 0;
};

}  // namespace tsr

#pragma once

#include "settings/HandlerFunctionBase.h"

namespace tsr {

/// Observer binding an object (not owned) and one of its parameterless member functions.
template <class T>
class MemberFunctionHandler : public HandlerFunctionBase {
public:
    using Function = void (T::*)();

    MemberFunctionHandler(T* object, Function function) : object(object), function(function) {}

    void invoke() override { (object->*function)(); }

    T* object;
    Function function;
};

}  // namespace tsr

// SPDX-License-Identifier: MIT
#include "ping_command/fault_text.h"

namespace PingCommand {

std::string FaultText(const std::exception_ptr& fault) {
    // Rethrowing an empty pointer is undefined behaviour, so that case returns first.
    if (fault == nullptr) return kUnknownFaultText;
    try {
        // An exception_ptr can't be inspected directly; rethrowing lets the handlers sort it by
        // type.
        std::rethrow_exception(fault);
    } catch (const std::exception& raised) {
        return raised.what();
    } catch (...) {
        return kUnknownFaultText;
    }
}

}  // namespace PingCommand

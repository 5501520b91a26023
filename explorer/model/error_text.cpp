// Errors in tovik-dump's words.
#include "explorer/model/error_text.h"

#include "engine/errors.h"

namespace tovik::explorer {

// Picks the wording by the error's dynamic type: I/O and invalid-operation messages go through
// WithFinalPeriod, and an I/O error with a path gets it in front.
std::string ErrorText(const std::exception& error)
{
    const auto* inOut = dynamic_cast<const EInOutError*>(&error);
    const bool windows = inOut != nullptr || dynamic_cast<const EInvalidOperation*>(&error) != nullptr;
    std::string message = windows ? WithFinalPeriod(error.what()) : error.what();
    if (inOut && !inOut->Path().empty())
        message = inOut->Path() + ": " + message;
    return message;
}

} // namespace tovik::explorer

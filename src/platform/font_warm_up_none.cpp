#include "platform/font_warm_up.h"

namespace platform {

// The system's own font service needs no preparing.
FontWarmUp::FontWarmUp() = default;

FontWarmUp::~FontWarmUp() = default;

} // namespace platform

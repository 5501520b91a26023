#include "exporter/asm_syntax.h"

namespace tovik {
} // namespace tovik

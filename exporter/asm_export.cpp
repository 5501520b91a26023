#include "exporter/asm_export.h"

namespace tovik {
} // namespace tovik

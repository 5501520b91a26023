#include "exporter/symbol_file.h"

namespace tovik {
} // namespace tovik

#include "exporter/asm_export.h"

#include <gtest/gtest.h>

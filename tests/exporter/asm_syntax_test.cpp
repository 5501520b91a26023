#include "exporter/asm_syntax.h"

#include <gtest/gtest.h>

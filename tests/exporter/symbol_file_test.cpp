#include "exporter/symbol_file.h"

#include <gtest/gtest.h>

// Former name of engine/errors.h, kept so that code written against it builds.
#pragma once

#include "engine/errors.h"

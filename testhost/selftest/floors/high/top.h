// The upper floor, which may include the lower one.
#pragma once
#include "low/up.h"

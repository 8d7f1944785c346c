// Includes from the floor above: what the floor check refuses.
#pragma once
#include "high/top.h"

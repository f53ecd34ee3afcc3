#include "core/shaping.h"
uint8_t Default_Alignment = 1;

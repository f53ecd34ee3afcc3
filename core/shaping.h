#pragma once
#include <cstdint>
extern uint8_t Default_Alignment;

// The key and touch beep, switched by the configuration.
#pragma once

// Beeps (zel_sys_beep) only while configuration "sound" of section
// "configuration" is 1; an absent setting keeps the terminal silent.
void zel_config_beep();

// Process entry of the terminal application.
#include "shell/pos_main.h"

int main() { return zel_pos_main(nullptr); }

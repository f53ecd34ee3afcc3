// A payment-switch request read back field by field, with the wire layout
// spelled out here rather than taken from the terminal's packer.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// Field number -> its bytes in upper-case hexadecimal (0: the message type
// byte); empty when the message does not read to its end.
std::map<uint32_t, std::string> zel_test_voriso_fields(const uint8_t* message, uint32_t length);

// Prints BER-TLV texts as indented trees for checking card-file answers:
// each object's tag, length, format and holding list by the terminal's
// dictionary, and its value in hexadecimal. The values that identify the
// cardholder (5A, 57, 56, 5F20, 9F1F) are never printed.
//
//   tlv_tree HEX...            one tree per argument
//   tlv_tree < FILE            one per line: hexadecimal text, or a card-file
//                              entry "COMMAND -> ANSWER | ANSWER", whose
//                              answers lose their status word
#include <cctype>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "emv/ber_tlv.h"
#include "emv/emv_high.h"

namespace {

bool masked(uint32_t tag) {
  return tag == 0x5A || tag == 0x57 || tag == 0x56 || tag == 0x5F20 || tag == 0x9F1F;
}

const char* format_name(uint32_t tag) {
  uint32_t format = 0;
  if (emv_get_value_type_by_tag(&format, tag) != 0) return "-";
  static const char* const names[] = {"b", "an", "n", "cn", "b/tpl", "b"};
  return format < 6 ? names[format] : "-";
}

const char* list_name(uint32_t tag) {
  switch (emv_value_list_of_tag(tag)) {
    case EMV_LIST_STATIC: return "static";
    case EMV_LIST_DYNAMIC: return "dynamic";
    case EMV_LIST_CARD: return "card";
    case EMV_LIST_ISSUER: return "issuer";
    default: return "-";
  }
}

std::string hex_of(const uint8_t* bytes, size_t count) {
  std::string text;
  char pair[3];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    text += pair;
  }
  return text;
}

void print_tree(const BerTlvList* list, int depth) {
  for (const BerTlvNode* node = list->first; node != nullptr; node = node->next) {
    const uint32_t tag = node->tag.tag_number;
    std::printf("%*s%X len %u %s %s", 2 * depth, "", tag, node->length, format_name(tag),
                list_name(tag));
    if (masked(tag)) {
      std::printf(": masked\n");
    } else if (node->tag.constructed != 0) {
      std::printf("\n");
      if (node->child_list != nullptr) print_tree(node->child_list, depth + 1);
    } else {
      std::printf(": %s", hex_of(node->value, node->length).c_str());
      bool printable = node->length > 0;
      for (uint32_t i = 0; i < node->length; ++i) printable = printable && std::isprint(node->value[i]);
      if (printable)
        std::printf(" \"%.*s\"", int(node->length), reinterpret_cast<const char*>(node->value));
      std::printf("\n");
    }
  }
}

// False for text that is not whole bytes of hexadecimal digits.
bool parse_hex(const std::string& text, std::vector<uint8_t>* bytes) {
  std::string digits;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    digits += c;
  }
  if (digits.size() % 2 != 0) return false;
  bytes->clear();
  for (size_t i = 0; i < digits.size(); i += 2) bytes->push_back(uint8_t(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return true;
}

// Prints one text; false when it is not BER-TLV.
bool print_text(const std::string& text) {
  std::vector<uint8_t> bytes;
  if (!parse_hex(text, &bytes) || bytes.empty() || bytes.size() > INT16_MAX) {
    std::printf("not hexadecimal bytes\n");
    return false;
  }
  BerTlvList* list = nullptr;
  if (ber_tlv_list_init_by_type(&list, BER_TLV_KIND_TAG_LEN_VALUE) != 0) return false;
  // Read as the terminal reads a card's answer: 00 padding allowed.
  const bool ok = ber_tlv_list_decode_padded(list, bytes.data(), int16_t(bytes.size())) == 0;
  if (ok)
    print_tree(list, 0);
  else
    std::printf("not BER-TLV (%zu bytes)\n", bytes.size());
  ber_tlv_list_free(&list);
  return ok;
}

std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A card-file entry: each answer without its status word.
bool print_entry(const std::string& line) {
  const size_t arrow = line.find("->");
  const std::string command = trim(line.substr(0, arrow));
  bool ok = true;
  std::string answers = line.substr(arrow + 2) + "|";
  for (size_t start = 0, bar; (bar = answers.find('|', start)) != std::string::npos; start = bar + 1) {
    std::string answer;
    for (char c : answers.substr(start, bar - start))
      if (!std::isspace(static_cast<unsigned char>(c))) answer += c;
    if (answer == "-" || answer == "!" || answer.empty()) continue;
    if (answer.size() < 4) {
      std::printf("%s: short answer\n", command.c_str());
      ok = false;
      continue;
    }
    const std::string status = answer.substr(answer.size() - 4);
    std::printf("%s -> status %s\n", command.c_str(), status.c_str());
    if (answer.size() > 4) ok = print_text(answer.substr(0, answer.size() - 4)) && ok;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bool ok = true;
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) ok = print_text(argv[i]) && ok;
    return ok ? 0 : 1;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::string text = trim(line);
    if (text.empty() || text[0] == '#') continue;
    ok = (text.find("->") != std::string::npos ? print_entry(text) : print_text(text)) && ok;
  }
  return ok ? 0 : 1;
}

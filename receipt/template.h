// Receipt templates: the store "tpl.db" that keeps them by name and imports
// delivered ".tpl" scripts, and the engine that resolves a template's rows
// against the caller's condition and element tables and runs its sections
// for one transaction record and copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "storage/database.h"

struct TransactionRecord;

// Flags of one receipt print: bit 0 reprint or report copy, bit 1 the
// cardholder's copy; 0 is the merchant's first copy. Bit 2 marks one voucher
// of a group e-voucher purchase printed as a receipt of its own: the copy
// holds that voucher alone, so the group's size travels here.
using ReceiptCopyFlags = uint32_t;
inline constexpr ReceiptCopyFlags ZEL_RECEIPT_REPRINT = 1;
inline constexpr ReceiptCopyFlags ZEL_RECEIPT_CARDHOLDER = 2;
inline constexpr ReceiptCopyFlags ZEL_RECEIPT_GROUP_VOUCHER = 4;

// A condition's answer counts by its low 8 bits only: non-zero holds. The
// record is null while the gap is filled.
using ReceiptPredicate = uint32_t (*)(const TransactionRecord* record, const char* value,
                                      ReceiptCopyFlags flags);
// An element prints its row; 0 lets the section go on, anything else ends it.
using ReceiptPrint = ResultCode (*)(const TransactionRecord* record, const char* parameter);
// The height of a row in print bands, for filling the gap before the record exists.
using ReceiptHeight = uint16_t (*)(const char* parameter);
// Feeds blank bands (the printer's feed in use).
using ReceiptFeed = ResultCode (*)(uint16_t bands);

// The caller's tables end with an entry whose name is null; names are
// matched ignoring case, the first match wins.
struct ReceiptConditionEntry {
  const char* name;
  ReceiptPredicate predicate;
};
struct ReceiptElementEntry {
  const char* name;
  ReceiptPrint print;
  ReceiptHeight height;   // may be null
};

inline constexpr int32_t ZEL_TEMPLATE_ROWS = 100;
inline constexpr int32_t ZEL_TEMPLATE_CONDITIONS = 100;
inline constexpr size_t ZEL_TEMPLATE_ARGUMENT_SIZE = 64;   // Value and Parameter
inline constexpr size_t ZEL_TEMPLATE_FIELD_SIZE = 128;     // Condition and Function texts
inline constexpr size_t ZEL_TEMPLATE_CONDITION_NAME = 31;  // one name with its "!"
inline constexpr size_t ZEL_TEMPLATE_NAME_MAX = 39;        // a template's name

struct TemplateCondition {
  ReceiptPredicate predicate;
  uint8_t negate;   // 1 when the name was written with a leading "!"
};

struct TemplateRow {
  TemplateCondition conditions[ZEL_TEMPLATE_CONDITIONS];
  int32_t condition_count;
  char value[ZEL_TEMPLATE_ARGUMENT_SIZE];
  ReceiptHeight height;
  ReceiptPrint print;
  char parameter[ZEL_TEMPLATE_ARGUMENT_SIZE];
};

struct TemplateSection {
  TemplateRow rows[ZEL_TEMPLATE_ROWS];
  int32_t row_count;
};

enum TemplateSectionNumber : uint8_t {
  ZEL_TEMPLATE_HEADER = 0,
  ZEL_TEMPLATE_BODY = 1,
  ZEL_TEMPLATE_FOOTER = 2,
  ZEL_TEMPLATE_GAP = 3,
};

struct ReceiptTemplate {
  TemplateSection sections[4];   // header, body, footer, gap
};

// The store. Module-global statements, prepared by zel_template_init and
// finalized by zel_template_destroy; the engine reads through
// g_template_select while it opens a template. Main thread only.
extern DbConnection g_template_database;
extern DbStatement g_template_list;
extern DbStatement g_template_add;
extern DbStatement g_template_remove;
extern DbStatement g_template_select;

// Opens "tpl.db", prepares the statements and imports every delivered
// ".tpl": 0, 2 when the database cannot be opened, a statement's code, or
// the result of zel_template_load_all.
ResultCode zel_template_init();
void zel_template_destroy();
// The stored names in ascending order, at most `capacity` of them (names cut
// to 63 characters); *count the number written. Always 0.
ResultCode zel_template_list(char (*names)[64], uint32_t capacity, uint32_t* count);
// Imports the script file (a data-directory name) as the template's rows,
// replacing its stored rows in one transaction. A missing or failing
// script, a row that cannot be stored, or a name longer than 39 characters
// leaves the stored template as it was and answers the failure.
ResultCode zel_template_load(const char* name, const char* file_name);
// Imports every "*.tpl" of the data directory in listing order, records
// each imported file's version and removes it; the first failing import
// ends the scan (its file stays) and is answered.
ResultCode zel_template_load_all();

// The engine. A template is opened into one heap block the caller owns until
// zel_template_close. Null when the store is not open, the store holds no
// row of that name, memory is short, or a row names an element the table
// lacks (or exceeds the block's room).
ReceiptTemplate* zel_template_open(const char* name, const ReceiptConditionEntry* conditions,
                                   const ReceiptElementEntry* elements);
void zel_template_close(ReceiptTemplate* receipt_template);
// Runs header (0), body (1) or footer (2): 0, the first non-zero element
// result, or 257 for another section.
ResultCode zel_template_do(const ReceiptTemplate* receipt_template, uint8_t section,
                           const TransactionRecord* record, ReceiptCopyFlags flags);
// Places the gap rows into the blank paper between two receipts. With
// `rest` 0 (after a footer) feeds what the fitting rows leave of `height`
// bands and prints them; with `rest` 1 (before a header) prints the rows
// that did not fit. An element without height counts 0 bands.
ResultCode zel_template_fill_gap(const ReceiptTemplate* receipt_template, uint8_t rest,
                                 ReceiptFeed feed, int16_t height, ReceiptCopyFlags flags);

// The steps the engine is made of, for callers that hold their own sections.
// Loads the rows g_template_select delivers (already bound): 0, or 257 for
// an element the table lacks or rows past the section's room.
ResultCode zel_template_load_section(TemplateSection* section,
                                     const ReceiptConditionEntry* conditions,
                                     const ReceiptElementEntry* elements);
// Resolves one name with its optional "!": 0 when the table has it, 2 when
// not (the slot then holds a condition that never holds).
ResultCode zel_template_load_condition(const char* name, TemplateCondition* condition,
                                       const ReceiptConditionEntry* conditions);
bool zel_template_check_conditions(const TemplateCondition* conditions, int32_t count,
                                   const char* value, const TransactionRecord* record,
                                   ReceiptCopyFlags flags);
ResultCode zel_template_run_section(const TemplateSection* section,
                                    const TransactionRecord* record, ReceiptCopyFlags flags);

// The service modules the middleware requests are built by and the answer
// bodies are read by. The engine reaches them through this set so that a
// test can stand in for a service.
#pragma once

#include "core/result.h"
#include "services/dalvet.h"
#include "services/electricity_bill.h"
#include "services/kalabarg.h"
#include "services/ulmir.h"

using ChmRequestBuilder = ResultCode (*)(TransactionRequest* request);

struct FinancialChmServices {
  ChmRequestBuilder kalabarg_request;
  ChmRequestBuilder ulmir_request;
  ChmRequestBuilder bill_request;
  ChmRequestBuilder dalvet_request;
  decltype(&zel_ulmir_handle_request) ulmir_read;
  decltype(&zel_electricity_bill_parse_response) bill_read;
  decltype(&zel_dalvet_parse_response) dalvet_read;
  decltype(&zel_kalabarg_inquiry_parse_response) kalabarg_read;
};

// Replaces the service set (null restores the service modules).
void zel_financial_set_chm_services(const FinancialChmServices* services);

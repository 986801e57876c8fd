// The calls between the programs and the page (page_calls.h) declared for
// C++. Built only for the browser.
#pragma once

#include <cstdint>

extern "C" {
#define FRACTIONS_PAGE_CALL(module, result, name, parameters) result name parameters;
#define FRACTIONS_PAGE_WAIT(module, result, name, parameters) result name parameters;
#define FRACTIONS_PROGRAM_CALL(result, name, parameters) result name parameters;
#include "platform/browser/page_calls.h"
#undef FRACTIONS_PAGE_CALL
#undef FRACTIONS_PAGE_WAIT
#undef FRACTIONS_PROGRAM_CALL
}

// import_report.h - what the tests of c on two threads share: the start of
// an import on the taking thread, and a report's findings as plain lines
// that compare. Header-only: only tests that link the exchange core use it.
#ifndef KESTRANE_TESTS_IMPORT_REPORT_H
#define KESTRANE_TESTS_IMPORT_REPORT_H

#include "exchange/exchange.h"
#include "model/resource.h"
#include "model/resource_keys.h"

#include <string>
#include <utility>
#include <vector>

namespace test {

// The import into a source and its keys, as an XchgPipeStart: context is a
// std::pair<TextResource*, ResourceKeys*>.
inline XchgImport* import_begin_on(void* context) {
    auto* r = static_cast<std::pair<TextResource*, ResourceKeys*>*>(context);
    XchgImport* x = nullptr;
    xchg_import_begin(&x, r->first, r->second);
    return x;
}

// Each finding of the report as "kind:line:key:what", kinds in report order.
inline std::vector<std::string> import_cases(const XchgImportReport& report) {
    std::vector<std::string> out;
    const XchgFinding* kinds[] = {&report.unknown, &report.stale, &report.placeholders,
                                  &report.cut_escapes, &report.blanks};
    auto text = [](XchgText t) { return std::string(t.bytes, t.length > 0 ? t.length : 0); };
    for (int k = 0; k < 5; ++k)
        for (int32_t i = 0; i < kinds[k]->count; ++i)
            out.push_back(std::to_string(k) + ":" + std::to_string(kinds[k]->cases[i].line) + ":" +
                          text(xchg_case_key(kinds[k], i)) + ":" +
                          text(xchg_case_what(kinds[k], i)));
    return out;
}

} // namespace test

#endif

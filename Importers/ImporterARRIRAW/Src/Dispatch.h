// The selector dispatcher behind xImportEntry.
#pragma once

#include <cstdint>

#include <BXTFoundation/Object.h>
#include <ImporterAPI/Results.h>

// Routes one request to its handler by selector, under the exception guard. `module` is handed only to the
// format description.
ImporterAPI::Result DispatchSelector(const BXT::ObjectPtr& module, std::int32_t selector, void* hostParams,
                                     void* param1, void* param2);

// Alert flags of the guard's two clauses; the host's alert may set them to silence a clause.
extern bool sStdExceptionAlertFlag;
extern bool sUnknownExceptionAlertFlag;

// Base of every importer instance: the host's parameter record reaches the instance through it.
#pragma once

#include "ImporterAPI/HostRecords.h"

template <typename Importer>
class VnImportModule {
 public:
  VnImportModule() = default;
  VnImportModule(const VnImportModule&) = delete;
  VnImportModule& operator=(const VnImportModule&) = delete;
  virtual ~VnImportModule() = default;

  virtual void SetHostParams(ImporterAPI::HostParamsRec* hostParams) { mHostParams = hostParams; }

 protected:
  ImporterAPI::HostParamsRec* mHostParams = nullptr;
};

// The foundation's record of a loaded plug-in library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "BXTFoundation/Object.h"

namespace BXT {

class Module : public Object {
 public:
  // Makes the module object of the library whose instance handle is given and leaves a reference in `out`.
  // Returns 0, or a negative value when the handle is null.
  static std::int32_t Create(void* instanceHandle, ObjectPtr& out);

  // How many module objects are alive for this handle (for the host's diagnostics and tests).
  static std::size_t CountFor(const void* instanceHandle);

  void* InstanceHandle() const { return mInstanceHandle; }

 private:
  explicit Module(void* instanceHandle);
  ~Module() override;

  void* mInstanceHandle;
};

}  // namespace BXT

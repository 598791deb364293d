/*
 * Builds the alert texts for exceptions that end a request or an importer's creation, and defines
 * the flags that silence them.
 */
#include "AlertGuard.h"

#include <sstream>
#include <typeinfo>

#include "ImporterARRIRAW.h"

namespace ARRIRAW {

bool sStdExceptionAlertFlag = false;
bool sUnknownExceptionAlertFlag = false;
bool sCreateAlertFlag = false;

// The pieces are the host's own, double blanks included; its tools read these texts.
std::string RequestAlertText(std::uint64_t notedHandle, std::int32_t selector, const char* what) {
  std::ostringstream text;
  // std::dec must follow the handle, since std::hex sticks to the stream: handle 0x1A2B3C4D5
  // prints as 0xa2b3c4d5, and selector 26 stays 26, not 1a.
  text << "plugin.VnImportModule "
       << " importmod"
       << ":"
       << "0x" << std::hex << static_cast<std::uint32_t>(notedHandle) << std::dec
       << (what != nullptr ? " Threw an EXCEPTION during " : " Threw an unknown EXCEPTION during ") << " selector"
       << ":" << selector;
  if (what != nullptr) text << ". what() returned " << what;
  text << std::endl;
  return text.str();
}

// `what` must not be null here, unlike in RequestAlertText: it is appended unchecked.
std::string CreateAlertText(const char* what) {
  return std::string("<plugin.VnImportModule> An exception occured creating ImportModule ") +
         typeid(ImporterARRIRAW).name() + " what() returned " + what + "\n";
}

}  // namespace ARRIRAW

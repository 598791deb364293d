#include "PictureBands.h"

#include <zilcore/threads/RowBands.h>

namespace osprane {

void InPictureBands(std::int32_t rows, std::size_t bytes, const std::function<void(std::int32_t, std::int32_t)>& work) {
  // A band that throws fails the call with its exception once no band runs any more.
  zilcore::threads::ConvertInRowBands(rows, bytes, [&](std::int32_t first, std::int32_t end) {
    work(first, end);
    return true;
  });
}

}  // namespace osprane

#pragma once
// The drop-down history of the filter, search and replace text boxes. Qt-free:
// texts are UTF-8.
#include <cstddef>
#include <string>
#include <vector>

namespace orv {

inline constexpr std::size_t kFilterHistoryMax = 15;   // section FILTER
inline constexpr std::size_t kFindHistoryMax = 15;     // section FIND
inline constexpr std::size_t kReplaceHistoryMax = 14;  // section REPLACE

// A new text goes on top; a text already in the list is neither added again
// nor moved; past `limit` entries the oldest (last) ones drop out. Returns
// whether the list changed.
bool AddToHistory(std::vector<std::string>& list, const std::string& text, std::size_t limit);

}  // namespace orv

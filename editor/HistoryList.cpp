/*
 * Puts a new text at the top of a duplicate-free history that keeps at most limit entries.
 */
#include "editor/HistoryList.h"

#include <algorithm>

namespace orv {

bool AddToHistory(std::vector<std::string>& list, const std::string& text, std::size_t limit) {
  if (std::find(list.begin(), list.end(), text) != list.end()) return false;
  list.insert(list.begin(), text);
  if (list.size() > limit) list.resize(limit);
  return true;
}

}  // namespace orv

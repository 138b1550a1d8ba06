/*
 * Finds the nearest spelling by edit distance: EditDistance keeps one row of the distance table,
 * and ClosestName keeps the first name strictly closer than its limit.
 */
#include "core/closest_name.h"

#include <algorithm>

namespace panel {

namespace {

size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string ClosestName(const std::string& word, const std::vector<std::string>& names) {
    std::string best;
    // Example: a 6-letter word gives max(2, 2) + 1 = 3, so names 2 or fewer edits away qualify; on
    // a tie the earlier name is kept.
    size_t best_distance = std::max<size_t>(2, word.size() / 3) + 1;
    for (const std::string& name : names)
        if (size_t d = EditDistance(word, name); d < best_distance) best = name, best_distance = d;
    return best;
}

}  // namespace panel

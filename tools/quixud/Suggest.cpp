// What quixud suggests for a mistyped command.
#include <algorithm>

#include "Cli.h"

namespace quixud {

namespace {
// Edits (insert, delete, replace, swap of two neighbours) that turn a into
// b: a typed command is most often off by one of them.
size_t EditDistance(const std::wstring& a, const std::wstring& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}
}  // namespace

std::wstring CommandList(const CommandSpec* table, size_t count) {
  std::wstring names;
  for (size_t i = 0; i < count; ++i) names += (i == 0 ? L"" : L", ") + std::wstring(table[i].words);
  return names;
}

std::wstring NearestCommand(const std::wstring& words, const CommandSpec* table, size_t count) {
  std::wstring best;
  size_t bestDistance = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::wstring candidate = table[i].words;
    // Compare like with like: a single word with the first word only.
    const std::wstring compared =
        words.find(L' ') == std::wstring::npos ? candidate.substr(0, candidate.find(L' ')) : candidate;
    const size_t d = EditDistance(words, compared);
    if (best.empty() || d < bestDistance) {
      best = compared;
      bestDistance = d;
    }
  }
  // Near: at most a third of the word changed (at least one edit allowed).
  const size_t allowed = std::max<size_t>(1, words.size() / 3);
  return bestDistance <= allowed ? best : std::wstring();
}

}  // namespace quixud
